#include "server/web/web_document.h"

#include <stdexcept>

#include "server/imaging/image_file.h"
#include "server/imaging/page_encoding.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server::web {

void writeDocumentPdf(const std::vector<WebPage>& pages, const std::filesystem::path& path) {
    ImageFile document(path, ImageFormat::Pdf, ImageFileSettings{});
    for (const WebPage& page : pages) {
        PixPtr pix(pixRead(page.file.c_str()));
        if (!pix) {
            throw std::runtime_error("a page of the document cannot be read");
        }
        pixSetResolution(pix.get(), page.dpi, page.dpi);
        const EncodedPage added = encodeImage(document, pix.get());
        if (added.outcome != PageOutcome::kAdded) {
            throw std::runtime_error(added.failure);
        }
    }
    document.finish();
}

}  // namespace norvane::server::web
