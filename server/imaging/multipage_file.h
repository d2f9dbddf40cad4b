#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "server/imaging/document_file.h"
#include "server/imaging/image_file_settings.h"

namespace norvane::server {

// How much a document may take: a peer decides how many pages come.
struct DocumentLimits {
    int maxPages = 1000;
};

// A multipage PDF or TIFF (by the path's extension) being built page by page. The private file is
// created when the document begins and held open to the end, so nothing planted at its name
// meanwhile is written into. Pages go to the file as they come, whole or row by row. A document
// that ends without pages, or is dropped before it ends, leaves no file: neither format has a
// valid empty form, and an unfinished one must not pass for a whole document.
class MultipageFile : public RowSink {
  public:
    // Removes whatever stands at the path, so that a file of an earlier job is never taken for
    // this one. Throws std::runtime_error for other extensions or when the file cannot be
    // started.
    MultipageFile(const std::filesystem::path& path, const ImageFileSettings& settings,
                  DocumentLimits limits = {});
    ~MultipageFile() override;
    MultipageFile(const MultipageFile&) = delete;
    MultipageFile& operator=(const MultipageFile&) = delete;

    // Throws std::runtime_error, also when the document is full.
    void addPage(PIX* pix);
    // Pages also come row by row (beginPage, layout.height rows, endPage). A page the device
    // fails to deliver is abandoned and no reader sees it; should even that fail, the document is
    // given up and its file removed. An abandoned PDF page leaves nothing in the file, so PDF
    // pages can be tested for blankness as they come; a TIFF page's bytes would stay.
    bool abandonsPagesWithoutTrace() const;
    // Throws std::runtime_error, also when the document is full.
    void beginPage(const PageLayout& layout);
    void writeRow(const std::uint8_t* row) override;
    void endPage();
    void abandonPage();
    // The page limit is reached: no further page is taken.
    bool full() const;
    // Completes the file; throws std::runtime_error when it has no pages or cannot be written,
    // and then leaves no file behind, and when it has ended or been given up already.
    void end();

  private:
    std::filesystem::path path_;
    DocumentLimits limits_;
    int pages_ = 0;
    std::unique_ptr<DocumentFile> document_;  // none once ended or given up

    DocumentFile& open() const;
    void giveUp();
};

}  // namespace norvane::server
