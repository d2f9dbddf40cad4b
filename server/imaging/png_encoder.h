#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "server/imaging/image_encoder.h"

namespace norvane::server {

// A PNG file of one page, written row by row as the page arrives, through a private file (see
// private_file.h) in large writes. zlib runs at its fastest level with one fixed filter per row:
// a scan is written once and sent over a LAN, where a few per cent of size cost less than the
// time of trying every filter at the default level.
class PngEncoder : public ImageEncoder {
  public:
    // Throws std::runtime_error (std::system_error when the file cannot be created).
    explicit PngEncoder(const std::filesystem::path& path);
    ~PngEncoder() override;
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    void beginPage(const PageLayout& layout) override;
    void writeRow(const std::uint8_t* row) override;
    void endPage() override;
    void finish() override;

  private:
    struct Encoder;
    std::unique_ptr<Encoder> encoder_;
};

}  // namespace norvane::server
