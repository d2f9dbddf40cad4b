#pragma once

#include <filesystem>

#include "common/private_file.h"
#include "server/imaging/image_encoder.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// A GIF file of one page. GIF's colour table must be known before the first pixel, so the rows
// are gathered into an image as they come and the file is written once the page is complete,
// by Leptonica.
class GifEncoder : public ImageEncoder {
  public:
    // Throws std::system_error when the file cannot be created.
    explicit GifEncoder(const std::filesystem::path& path);

    void beginPage(const PageLayout& layout) override;
    void writeRow(const std::uint8_t* row) override;
    void endPage() override;
    void finish() override;

  private:
    std::string name_;
    UniqueFile file_;
    PageLayout layout_;
    PixPtr page_;
    std::int32_t rows_ = 0;
};

}  // namespace norvane::server
