#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "server/imaging/image_encoder.h"

namespace norvane::server {

// A PDF document written to its private file (see private_file.h) page by page as the rows come,
// so that neither a page's pixels nor the finished pages are held: gray and colour pages are
// JPEG (DCTDecode) encoded straight into the file, 1-bit pages Flate-compressed. Each page is one
// image filling the page at the page's resolution (300 dpi when it has none). The cross-reference
// table and the page tree follow the last page when the document ends. Offsets are 64-bit, so a
// document may pass 2 GB on any machine.
class PdfEncoder : public ImageEncoder {
  public:
    // JPEG pages take `jpegQuality` (1 to 100). Throws std::runtime_error (std::system_error when
    // the file cannot be created).
    PdfEncoder(const std::filesystem::path& path, std::int32_t jpegQuality);
    ~PdfEncoder() override;
    PdfEncoder(const PdfEncoder&) = delete;
    PdfEncoder& operator=(const PdfEncoder&) = delete;

    // A page that ends short of layout.height rows is completed with white rows, and rows beyond
    // it are dropped.
    void beginPage(const PageLayout& layout) override;
    void writeRow(const std::uint8_t* row) override;
    void endPage() override;
    // Drops the page under way, as if it had never begun.
    bool abandonPage() override;
    bool abandonsPagesWithoutTrace() const override { return true; }
    // Writes the page tree and the cross-reference table and closes the file. Throws
    // std::runtime_error when the document has no pages or the file cannot be completed.
    void finish() override;

  private:
    struct Writer;
    std::unique_ptr<Writer> writer_;
};

}  // namespace norvane::server
