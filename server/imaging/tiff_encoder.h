#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "server/imaging/image_encoder.h"
#include "server/imaging/image_file_settings.h"

namespace norvane::server {

// A TIFF file of one or more pages, written through libtiff row by row as a page is scanned, so
// that no page is held. Each page takes the compression `settings` give its pixel type, and its
// rows are converted to what that compression holds: CCITT codes (2, 3, 4) need 1 bit per pixel,
// so deeper pages are binarised ("dark below 128"); JPEG (7) cannot hold 1 bit, so such pages are
// widened to 8-bit gray. LZW strips are encoded side by side on threads the encoder owns. The
// file is created private (see private_file.h).
class TiffEncoder : public ImageEncoder {
  public:
    // Throws std::runtime_error (std::system_error when the file cannot be created).
    TiffEncoder(const std::filesystem::path& path, const ImageFileSettings& settings);
    ~TiffEncoder() override;
    TiffEncoder(const TiffEncoder&) = delete;
    TiffEncoder& operator=(const TiffEncoder&) = delete;

    // A page that ends short of layout.height rows is completed with white rows, and rows beyond
    // it are dropped, so the file always holds the page it announced.
    void beginPage(const PageLayout& layout) override;
    void writeRow(const std::uint8_t* row) override;
    void endPage() override;
    // The page under way is completed and unlinked from the file's chain of pages, so readers
    // never see it, though its bytes stay in the file.
    bool abandonPage() override;
    void finish() override;

  private:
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
