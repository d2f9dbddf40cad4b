#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/private_file.h"
#include "server/imaging/image_encoder.h"

namespace norvane::server {

// A BMP file of one page, written as the page arrives although BMP stores its rows bottom up: the
// file's size is known from the announced height, so each block of rows (about 256 KB) is written
// straight to its place. 1-bit and gray pages get a palette, colour pages 24-bit BGR rows. BMP
// counts its sizes in 32 bits: a page whose file would pass 4 GB is refused before a row of it
// is written.
class BmpEncoder : public ImageEncoder {
  public:
    // Throws std::system_error when the file cannot be created.
    explicit BmpEncoder(const std::filesystem::path& path);

    void beginPage(const PageLayout& layout) override;
    void writeRow(const std::uint8_t* row) override;
    void endPage() override;
    void finish() override;

  private:
    void writeBlock();

    std::string name_;
    UniqueFile file_;
    PageLayout layout_;
    std::uint64_t stride_ = 0;
    std::uint64_t pixelsOffset_ = 0;
    std::int32_t rowsPerBlock_ = 0;
    std::vector<std::uint8_t> block_;
    std::int32_t blockFirstRow_ = 0;
    std::int32_t rowsInBlock_ = 0;
    std::int32_t rows_ = 0;
};

}  // namespace norvane::server
