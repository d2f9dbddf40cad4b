#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/documents/document_stage.h"
#include "server/scanner/scanner_access.h"

namespace norvane::server {

// What a scan job hands its pages to besides its file, and whom it tells about them.
struct ScanJobServices {
    // The document stage the pages pass through as the scanner's settings say (searchable,
    // straighten, crop, orient); without one, pages are stored as they are scanned.
    std::shared_ptr<DocumentStage> documents;
    // The activity log: each page left out as blank, with why, and what the document stage could
    // not do to a page. Expected not to throw.
    std::function<void(std::string_view)> log;
};

// The pages of one scan job as its activity log tells of them, numbered as the job counts its
// acquisitions (and so as the client numbers them), whatever was left out of the document
// before them.
class JobPages {
  public:
    explicit JobPages(ScanJobServices services);

    // Once the source is open: the job's files pass through the document stage as the source's
    // settings ask, if they ask anything.
    void treatAsTheSettingsSay(ScannerAccess& scanner);
    // A page is being acquired; it is the job's next.
    void scanning() { ++told_->scanning; }
    // The page just acquired joined the document, or was left out of it as blank.
    void added() { told_->documentPages.push_back(told_->scanning); }
    void leftOut(const std::string& why);

  private:
    // What the job's log is told with, shared with the page stage, which may outlive the job.
    struct Told {
        std::function<void(std::string_view)> log;
        int scanning = 0;
        // The job's number of each page of the document, in the document's order.
        std::vector<int> documentPages;

        // What the document stage could not do to page `page` of a file (from 1; 0 for the
        // whole file).
        void note(int page, const std::string& text) const;
        void write(const std::string& text) const;
    };

    const std::shared_ptr<DocumentStage> documents_;
    const std::shared_ptr<Told> told_;
};

}  // namespace norvane::server
