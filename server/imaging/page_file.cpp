/*
 * Chooses the writer for a single page by format: BMP, JPEG and PNG have page files of their own,
 * while PDF and TIFF go through a DocumentFile that is begun, filled and ended for just one page.
 * The page begins inside the adapter's constructor, so a failure there reaches the caller of
 * createPageFile.
 */
#include "server/imaging/page_file.h"

#include <stdexcept>

#include "server/imaging/bmp_page_file.h"
#include "server/imaging/document_file.h"
#include "server/imaging/jpeg_page_file.h"
#include "server/imaging/png_page_file.h"

namespace norvane::server {

namespace {

// A PDF or TIFF page: a document holding just the one page, complete when the page is.
class OnePageDocument : public PageFile {
  public:
    OnePageDocument(std::unique_ptr<DocumentFile> document, const PageLayout& layout)
        : document_(std::move(document)) {
        document_->beginPage(layout);
    }
    void writeRow(const std::uint8_t* row) override { document_->writeRow(row); }
    void finish() override {
        // The order matters: PdfDocumentFile::end abandons a page still under way, so the page has
        // to be completed first.
        document_->endPage();
        document_->end();
    }

  private:
    std::unique_ptr<DocumentFile> document_;
};

}  // namespace

std::unique_ptr<PageFile> createPageFile(const std::filesystem::path& path, ImageFormat format,
                                         const PageLayout& layout,
                                         const ImageFileSettings& settings) {
    switch (format) {
        case ImageFormat::Bmp:
            return std::make_unique<BmpPageFile>(path, layout);
        case ImageFormat::Jpeg:
            return std::make_unique<JpegPageFile>(path, layout, settings.effectiveJpegQuality());
        case ImageFormat::Png:
            return std::make_unique<PngPageFile>(path, layout);
        case ImageFormat::Pdf:
        case ImageFormat::Tiff:
            return std::make_unique<OnePageDocument>(createDocumentFile(path, format, settings),
                                                     layout);
        case ImageFormat::Gif:
            // Leaves the switch for the throw below, which a value outside the enumeration would
            // reach as well.
            break;
    }
    throw std::runtime_error("A GIF file is written from a whole image, not row by row: " +
                             path.string());
}

}  // namespace norvane::server
