#pragma once

#include <leptonica/allheaders.h>

#include <filesystem>
#include <memory>

#include "server/imaging/image_file_settings.h"
#include "server/imaging/image_format.h"
#include "server/imaging/page_rows.h"

namespace norvane::server {

// A file of one or more pages written as they come, each given whole (addPage) or row by row
// (beginPage, layout.height rows, endPage), so that at most one page is in memory at a time.
// The rows go to the page under way. Every call throws std::runtime_error when the file fails.
class DocumentFile : public RowSink {
  public:
    virtual void beginPage(const PageLayout& layout) = 0;
    // Completes the page under way; rows it still lacks are white.
    virtual void endPage() = 0;
    // Takes the page under way back out (a device that failed mid-page), so that readers never
    // see it; nothing happens when no page is under way.
    virtual void abandonPage() = 0;
    // Whether an abandoned page leaves no bytes at all in the file.
    virtual bool abandonsPagesWithoutTrace() const = 0;
    virtual void addPage(PIX* pix) = 0;
    virtual int pageCount() const = 0;
    // Completes and closes the file; no page is taken after it.
    virtual void end() = 0;
};

// The document file for `format` (PDF or TIFF), created private (see private_file.h), with the
// JPEG quality and TIFF compressions of `settings`. Throws std::runtime_error for other formats
// or when the file cannot be started (std::system_error when it cannot be created).
std::unique_ptr<DocumentFile> createDocumentFile(const std::filesystem::path& path,
                                                 ImageFormat format,
                                                 const ImageFileSettings& settings);

}  // namespace norvane::server
