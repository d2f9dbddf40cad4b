#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "server/imaging/document_file.h"
#include "server/imaging/image_file_settings.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// The page as a TIFF compression can hold it: CCITT codes (2, 3, 4) need 1 bit per pixel, so
// deeper pages are binarised; JPEG (7) cannot hold 1 bit, so such pages are widened to 8-bit
// gray. Colour maps are removed, and depths other than 1, 8 and 32 become 8-bit gray. A page
// that fits already is returned as another reference to the same image.
PixPtr pageForTiffCompression(PIX* pix, std::int32_t compression);

// A TIFF file of one or more pages, written through libtiff page by page as they come, so that
// only one page is in memory at a time, or row by row as a page is scanned, so that none is.
// Each page takes the compression `settings` give its pixel type, and is converted to fit it
// (see pageForTiffCompression). The file is created private (see private_file.h).
class TiffDocumentFile : public DocumentFile {
  public:
    // Throws std::runtime_error (std::system_error when the file cannot be created).
    TiffDocumentFile(const std::filesystem::path& path, const ImageFileSettings& settings);
    ~TiffDocumentFile() override;
    TiffDocumentFile(const TiffDocumentFile&) = delete;
    TiffDocumentFile& operator=(const TiffDocumentFile&) = delete;

    // A page that ends short of layout.height rows is completed with white rows, and rows beyond
    // it are dropped, so the file always holds the page it announced.
    void beginPage(const PageLayout& layout) override;
    void writeRow(const std::uint8_t* row) override;
    void endPage() override;
    // The page under way is completed and unlinked from the file's chain of pages, so readers
    // never see it, though its bytes stay in the file.
    void abandonPage() override;
    bool abandonsPagesWithoutTrace() const override { return false; }
    void addPage(PIX* pix) override;
    int pageCount() const override { return pages_; }
    void end() override;

  private:
    void beginPageCompressed(const PageLayout& layout, std::int32_t compression);
    struct Page;
    // A row of `page` as stored, after the rows before it.
    void storeRow(Page& page, const std::uint8_t* row);
    std::function<void(std::uint32_t, const std::vector<std::uint8_t>&)> writeStrip();

    ImageFileSettings settings_;
    struct Handle;
    std::unique_ptr<Handle> tiff_;
    std::unique_ptr<Page> page_;
    int pages_ = 0;
};

}  // namespace norvane::server
