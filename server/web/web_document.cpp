/*
 * Writes pages into one PDF, one after the other. addPage copies the image data straight from the
 * page's file when compressedImageOf finds it usable, and otherwise leaves the page to
 * addDecodedPage; a page with text then gets its text layer. writeDocumentPdf keeps the order of
 * calls: text layers are announced before the first page, finish() comes after the last, and an
 * exception on the way removes the file.
 */
#include "server/web/web_document.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "server/documents/text_layer.h"
#include "server/imaging/compressed_image.h"
#include "server/imaging/image_file_settings.h"
#include "server/imaging/pdf_encoder.h"
#include "server/imaging/pix_ptr.h"
#include "server/imaging/pix_rows.h"
#include "server/web/stored_page_image.h"

namespace norvane::server::web {

namespace {

// A PDF measures in points: 2480 pixels at 300 dpi make 2480 * 72 / 300 = 595.2 points.
constexpr double kPointsPerInch = 72.0;
// As the PDF writer takes a page without a resolution.
constexpr std::int32_t kAssumedDpi = 300;

// Owns the descriptor of a page's file, so that examining and copying the image work on the same
// open file even if the path is replaced meanwhile. It cannot be copied, as two owners would close
// one descriptor twice. A path that ends in a symbolic link is not opened.
class PageFile {
  public:
    explicit PageFile(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) {
        if (fd_ < 0) {
            throw std::runtime_error("a page of the document cannot be read");
        }
    }
    ~PageFile() { ::close(fd_); }
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// A page whose image cannot go in as it is compressed: decoded whole, within the bound.
void addDecodedPage(PdfEncoder& document, const WebPage& page) {
    PixPtr pix = readStoredPageImage(page.file);
    // An unreadable picture stays null here, so the one check below covers both steps.
    PixPtr plain = pix ? plainImage(pix.get()) : nullptr;
    if (!plain) {
        throw std::runtime_error("a page of the document cannot be read");
    }
    pixSetResolution(plain.get(), page.dpi, page.dpi);
    document.beginPage(layoutOf(plain.get()));
    document.turnPage(page.quarterTurns);
    writePixRows(plain.get(), document);
    document.endPage();
}

// The page's text layer, over its image as the PDF shows it.
void addText(PdfEncoder& document, int index, const WebPage& page) {
    const scanning::PageText& text = *page.text;
    const double dpi = page.dpi > 0 ? page.dpi : kAssumedDpi;
    document.addPageText(index, textLayerContent(text.words, {text.width, text.height,
                                                              page.width * kPointsPerInch / dpi,
                                                              page.height * kPointsPerInch / dpi}));
}

void addPage(PdfEncoder& document, const WebPage& page) {
    const PageFile file(page.file);
    const std::optional<CompressedImage> image = compressedImageOf(file.fd());
    if (!image) {
        addDecodedPage(document, page);
        return;
    }
    PageLayout layout = image->layout;
    // The page's own resolution replaces the one found in the file, since it decides the printed
    // size.
    layout.dpi = page.dpi;
    document.beginCompressedPage(layout, image->coding);
    document.turnPage(page.quarterTurns);
    copyCompressedBytes(file.fd(), *image, [&](const std::uint8_t* bytes, std::size_t size) {
        document.writeCompressed(bytes, size);
    });
    document.endPage();
}

}  // namespace

void writeDocumentPdf(const std::vector<WebPage>& pages, const std::filesystem::path& path,
                      const std::function<bool()>& wanted) {
    try {
        PdfEncoder document(path, ImageFileSettings{}.effectiveJpegQuality());
        // Asked of all pages beforehand, so a document without text is written without the text
        // layer's font.
        if (std::any_of(pages.begin(), pages.end(),
                        [](const WebPage& page) { return page.text.has_value(); })) {
            document.carryTextLayers(textLayerFontObjects, textLayerFontEntry);
        }
        int index = 0;
        for (const WebPage& page : pages) {
            // An empty `wanted` counts as yes. Stopping by an exception takes the same way out as
            // a failure, which removes the unfinished file.
            if (wanted && !wanted()) {
                throw std::runtime_error("the document is no longer wanted");
            }
            addPage(document, page);
            // The page is already ended, so its text is attached by position. The index counts
            // pages without text too: if only the third page has text, it goes to index 2.
            if (page.text) {
                addText(document, index, page);
            }
            ++index;
        }
        document.finish();
    } catch (...) {
        // The encoder is already destroyed here, so the removal follows its last write.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
}

}  // namespace norvane::server::web
