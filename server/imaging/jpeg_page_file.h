#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "server/imaging/page_file.h"

namespace norvane::server {

// A JPEG file written row by row as the page arrives (1-bit rows as gray), through a private file
// (see private_file.h) in large writes.
class JpegPageFile : public PageFile {
  public:
    // Throws std::runtime_error (std::system_error when the file cannot be created).
    JpegPageFile(const std::filesystem::path& path, const PageLayout& layout, std::int32_t quality);
    ~JpegPageFile() override;
    JpegPageFile(const JpegPageFile&) = delete;
    JpegPageFile& operator=(const JpegPageFile&) = delete;

    // Throws std::runtime_error.
    void writeRow(const std::uint8_t* row) override;
    void finish() override;

  private:
    struct Encoder;
    std::unique_ptr<Encoder> encoder_;
};

}  // namespace norvane::server
