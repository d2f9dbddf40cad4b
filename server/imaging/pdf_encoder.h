#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/imaging/compressed_image.h"
#include "server/imaging/image_encoder.h"

namespace norvane::server {

// A PDF document written to its private file (see private_file.h) page by page as the rows come,
// so that neither a page's pixels nor the finished pages are held: gray and colour pages are
// JPEG (DCTDecode) encoded straight into the file, 1-bit pages Flate-compressed. Each page is one
// image filling the page at the page's resolution (300 dpi when it has none). The cross-reference
// table and the page tree follow the last page when the document ends. Offsets are 64-bit, so a
// document may pass 2 GB on any machine. A page whose image is compressed already in a form PDF
// takes (a JPEG, a PNG's image data) is copied in as it is, without being decoded.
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
    // A page whose image comes as `coding` compressed it: the stream takes the bytes as they
    // come through writeCompressed, never decoded, so that the page costs the document its
    // compressed size and the writer nothing but its buffer; endPage ends it. `layout` is the
    // image's (Bit1: a 1-bit PNG, whose 0 is black).
    void beginCompressedPage(const PageLayout& layout, ImageCoding coding);
    void writeCompressed(const std::uint8_t* bytes, std::size_t size);
    // The page under way is shown turned clockwise by `quarterTurns` quarters (its /Rotate); its
    // image stays as it came, so a JPEG page is turned without being encoded again.
    void turnPage(int quarterTurns);
    // Drops the page under way, as if it had never begun.
    bool abandonPage() override;
    bool abandonsPagesWithoutTrace() const override { return true; }
    // Writes the page tree and the cross-reference table and closes the file. Throws
    // std::runtime_error when the document has no pages or the file cannot be completed.
    void finish() override;

    // Pages ended from now on carry a text layer over their image: a second content stream, and
    // in their resources the entry that names its font. `fontObjects` makes the bodies of the
    // font's objects and `fontEntry` that entry, both from the number the first object gets;
    // the objects are written at once. Called between pages; the text itself is made above this
    // layer, which knows the words (see server/documents/text_layer.h).
    void carryTextLayers(const std::function<std::vector<std::string>(int first)>& fontObjects,
                         const std::function<std::string(int first)>& fontEntry);
    // The text layer of page `index` (0 for the first page ended): the whole body of its content
    // stream object. It may come while later pages are scanned, since recognition takes its
    // time; a page whose layer never comes gets one without text when the document ends.
    void addPageText(int index, std::string contentObject);

  private:
    struct Writer;
    std::unique_ptr<Writer> writer_;
};

}  // namespace norvane::server
