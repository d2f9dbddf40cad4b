#pragma once

#include <filesystem>
#include <memory>

#include "server/imaging/document_file.h"
#include "server/imaging/image_file_settings.h"

namespace norvane::server {

// A PDF document written to its private file (see private_file.h) page by page as the rows come,
// so that neither a page's pixels nor the finished pages are held: gray and colour pages are
// JPEG (DCTDecode) encoded straight into the file, 1-bit pages Flate-compressed. Each page is one
// image filling the page at the page's resolution (300 dpi when it has none). The cross-reference
// table and the page tree follow the last page when the document ends.
class PdfDocumentFile : public DocumentFile {
  public:
    // JPEG pages take the quality of `settings`. Throws std::runtime_error (std::system_error
    // when the file cannot be created).
    PdfDocumentFile(const std::filesystem::path& path, const ImageFileSettings& settings);
    ~PdfDocumentFile() override;
    PdfDocumentFile(const PdfDocumentFile&) = delete;
    PdfDocumentFile& operator=(const PdfDocumentFile&) = delete;

    void beginPage(const PageLayout& layout) override;
    void writeRow(const std::uint8_t* row) override;
    void endPage() override;
    // Drops the page under way, as if it had never begun.
    void abandonPage() override;
    bool abandonsPagesWithoutTrace() const override { return true; }
    // A whole image as one page (colour maps and odd depths become gray).
    void addPage(PIX* pix) override;
    int pageCount() const override;
    // Writes the page tree and the cross-reference table and closes the file. Throws
    // std::runtime_error when the document has no pages or the file cannot be completed.
    void end() override;

  private:
    struct Writer;
    std::unique_ptr<Writer> writer_;
};

}  // namespace norvane::server
