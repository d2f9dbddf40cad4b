/*
 * Reads the page images one at a time into the PDF writer, so just one decoded page is held here
 * at once.
 */
#include "server/web/web_document.h"

#include <stdexcept>

#include "server/imaging/multipage_file.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server::web {

void writeDocumentPdf(const std::vector<WebPage>& pages, const std::filesystem::path& path) {
    MultipageFile document(path, ImageFileSettings{});
    for (const WebPage& page : pages) {
        PixPtr pix(pixRead(page.file.c_str()));
        if (!pix) {
            throw std::runtime_error("a page of the document cannot be read");
        }
        // Replaces the resolution read from the image, so that 2550 pixels at 300 dpi become 8.5
        // inches.
        pixSetResolution(pix.get(), page.dpi, page.dpi);
        document.addPage(pix.get());
    }
    document.end();
}

}  // namespace norvane::server::web
