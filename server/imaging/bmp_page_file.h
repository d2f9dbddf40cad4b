#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/private_file.h"
#include "server/imaging/page_file.h"

namespace norvane::server {

// A BMP file written as the page arrives, although BMP stores its rows bottom up: the file's
// size is known from the announced height, so each block of rows (about 256 KB) is written
// straight to its place. 1-bit and gray pages get a palette, colour pages 24-bit BGR rows, as
// the whole-page writer makes them.
class BmpPageFile : public PageFile {
  public:
    // Throws std::runtime_error (std::system_error when the file cannot be created).
    BmpPageFile(const std::filesystem::path& path, const PageLayout& layout);

    // Throws std::runtime_error.
    void writeRow(const std::uint8_t* row) override;
    void finish() override;

  private:
    void writeBlock();

    std::string name_;
    PageLayout layout_;
    UniqueFile file_;
    std::size_t stride_;
    std::size_t pixelsOffset_;
    std::int32_t rowsPerBlock_;
    std::vector<std::uint8_t> block_;
    std::int32_t blockFirstRow_ = 0;
    std::int32_t rowsInBlock_ = 0;
    std::int32_t rows_ = 0;
};

}  // namespace norvane::server
