#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "server/imaging/image_encoder.h"

namespace norvane::server {

// A JPEG file of one page, written row by row as the page arrives (1-bit rows as gray), through a
// private file (see private_file.h) in large writes. Its strips are encoded side by side on
// threads the encoder owns (see jpeg_strip_stream.h).
class JpegEncoder : public ImageEncoder {
  public:
    // Throws std::runtime_error (std::system_error when the file cannot be created).
    JpegEncoder(const std::filesystem::path& path, std::int32_t quality);
    ~JpegEncoder() override;
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    void beginPage(const PageLayout& layout) override;
    void writeRow(const std::uint8_t* row) override;
    void endPage() override;
    void finish() override;

  private:
    struct Encoder;
    std::unique_ptr<Encoder> encoder_;
};

}  // namespace norvane::server
