#pragma once

#include <filesystem>
#include <memory>

#include "server/imaging/image_file_settings.h"
#include "server/imaging/image_format.h"
#include "server/imaging/page_rows.h"

namespace norvane::server {

// Writes the pages of one file as their rows come, so that a page need not be held whole;
// formats that need the whole page before a byte of it (GIF) gather the rows themselves. A page
// is beginPage with its layout, its layout.height rows top to bottom through writeRow, and
// endPage; finish completes the file after the last page. The encoder creates its file (private,
// see private_file.h) when it is made. It is called from one thread, and may hand work to threads
// of its own (the strips of a page encoded side by side), which it owns: what they made is in the
// file when endPage returns. Every call throws std::runtime_error when the file fails; the file
// is then no image, and its owner (see image_file.h) removes it.
class ImageEncoder : public RowSink {
  public:
    virtual void beginPage(const PageLayout& layout) = 0;
    // Completes the page under way.
    virtual void endPage() = 0;
    // Takes the page under way back out, so that no reader sees it (a device that failed
    // mid-page, a page the blank test leaves out). False when the format cannot, which leaves
    // the file lost: a single image has no other page to show.
    virtual bool abandonPage() { return false; }
    // Whether an abandoned page leaves no bytes in the file.
    virtual bool abandonsPagesWithoutTrace() const { return false; }
    virtual void finish() = 0;
};

// The encoder of `format` writing a new file at `path`, with the JPEG quality and the TIFF
// compressions of `settings`, wrapped by its page stage where it has one; the one place that
// chooses by format. Throws std::runtime_error when
// the file cannot be started (std::system_error when it cannot be created).
std::unique_ptr<ImageEncoder> createImageEncoder(const std::filesystem::path& path,
                                                 ImageFormat format,
                                                 const ImageFileSettings& settings);

}  // namespace norvane::server
