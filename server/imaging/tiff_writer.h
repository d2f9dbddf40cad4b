#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "server/imaging/page_rows.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// The page as a TIFF compression can hold it: CCITT codes (2, 3, 4) need 1 bit per pixel, so
// deeper pages are binarised; JPEG (7) cannot hold 1 bit, so such pages are widened to 8-bit
// gray. Colour maps are removed, and depths other than 1, 8 and 32 become 8-bit gray. A page
// that fits already is returned as another reference to the same image.
PixPtr pageForTiffCompression(PIX* pix, std::int32_t compression);

// A TIFF file of one or more pages, written through libtiff page by page as they come, so that
// only one page is in memory at a time, or row by row as a page is scanned, so that none is.
// The file is created private (see private_file.h).
class TiffWriter : public RowSink {
  public:
    // Throws std::runtime_error (std::system_error when the file cannot be created).
    explicit TiffWriter(const std::filesystem::path& path);
    ~TiffWriter() override;
    TiffWriter(const TiffWriter&) = delete;
    TiffWriter& operator=(const TiffWriter&) = delete;

    // Appends one page, converted to fit `compression` (a TiffCompression value); JPEG pages
    // use `jpegQuality` (1 to 100). Throws std::runtime_error.
    void addPage(PIX* pix, std::int32_t compression, std::int32_t jpegQuality);
    // A page given row by row: the rows are converted to fit `compression` as addPage converts
    // images. A page that ends short of layout.height rows is completed with white rows, and
    // rows beyond it are dropped, so the file always holds the page it announced.
    void beginPage(const PageLayout& layout, std::int32_t compression, std::int32_t jpegQuality);
    void writeRow(const std::uint8_t* row) override;
    void endPage();
    // Takes the page under way back out of the file (a device that failed mid-page): it is
    // completed and unlinked from the file's chain of pages, so readers never see it, though its
    // bytes stay in the file. Throws std::runtime_error.
    void abandonPage();
    int pageCount() const { return pages_; }
    // Finishes the file; throws std::runtime_error when it could not be completed.
    void close();

  private:
    struct Handle;
    std::unique_ptr<Handle> tiff_;
    struct Page;
    std::unique_ptr<Page> page_;
    int pages_ = 0;
};

}  // namespace norvane::server
