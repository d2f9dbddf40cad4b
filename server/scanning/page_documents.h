#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/documents/document_stage.h"
#include "server/scanner/scanner_access.h"

namespace norvane::server::scanning {

// What is done to a page job's pages beyond scanning them.
struct PageJobDocuments {
    // The document stage the pages pass through as the scanner's settings and `asked` say; none:
    // pages are stored as they are scanned.
    std::shared_ptr<DocumentStage> stage;
    // What the job asks for on top of what the scanner's settings do (a browser's choices); a
    // language it names takes the place of the settings'.
    PageTreatment asked;
    // Each page's words are kept for the job's owner whatever the page's format, for a document
    // made of the pages later; otherwise only PDF pages are recognised, into their text layer.
    bool keepWords = false;
    // Feeder pages the blank rule finds blank are left out, and the next one is scanned instead.
    bool leaveOutBlank = false;
};

// A page's recognised words, in the pixels of the page as it is stored.
struct PageText {
    PageWords words;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A sheet of the feeder left out as blank: its number among the sheets the job scanned, and why.
struct LeftOutSheet {
    std::int32_t sheet = 0;
    std::string reason;
};

// The document side of one page job: its page stage, what the stage could not do (to the job's
// log line by line, named by the sheet), the words of its latest page, and the blank rule.
class PageDocuments {
  public:
    using LogWriter = std::function<void(const std::string&)>;

    // `log` takes a line that names the job first.
    PageDocuments(PageJobDocuments documents, LogWriter log);

    // Once the source is open: its image files pass through the document stage as the source's
    // settings and the job ask, where they ask anything.
    void treat(ScannerAccess& scanner) const;
    bool leavesOutBlank() const { return told_->leaveOutBlank; }
    // The sheet about to be scanned, counted from 1 over the job.
    void scanning(std::int32_t sheet) { told_->sheet = sheet; }
    std::int32_t sheet() const { return told_->sheet; }
    // Why the page in `file` is blank; nothing when it is not, or cannot be read.
    std::optional<std::string> blankBecause(const std::filesystem::path& file) const;
    // The words of the sheet scanned last, once; nothing when it was not recognised.
    std::optional<PageText> takeText(std::int32_t sheet);

  private:
    // What the page stage's hooks reach, which may outlive the job.
    struct Told {
        LogWriter log;
        bool leaveOutBlank = false;
        std::atomic<std::int32_t> sheet{0};
        std::mutex mutex;
        std::int32_t textSheet = 0;
        std::optional<PageText> text;
    };

    const std::shared_ptr<DocumentStage> stage_;
    const PageTreatment asked_;
    const bool keepWords_;
    const std::shared_ptr<Told> told_;
};

}  // namespace norvane::server::scanning
