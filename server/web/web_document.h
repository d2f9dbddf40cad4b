#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "server/web/web_scan.h"

namespace norvane::server::web {

// Writes the pages, in order, as one PDF at `path` with the server's PDF writer, each page at its
// scan's resolution so that it has the size of the area scanned, and turned as the page is (the
// PDF page's rotation). A page goes in as its file holds it compressed (a JPEG as it is, a PNG's
// image data), never decoded, so a document of any size costs a buffer; `wanted`, asked before each
// page, may stop it. Throws std::runtime_error when a page cannot be read, the file cannot be
// written or the document is no longer wanted; then no file is left.
void writeDocumentPdf(const std::vector<WebPage>& pages, const std::filesystem::path& path,
                      const std::function<bool()>& wanted = {});

}  // namespace norvane::server::web
