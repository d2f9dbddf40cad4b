#pragma once

#include <filesystem>
#include <vector>

#include "server/web/web_scan.h"

namespace norvane::server::web {

// Writes the pages, in order, as one PDF at `path` with the server's PDF writer, each page at its
// scan's resolution so that it has the size of the area scanned. Throws std::runtime_error when a
// page cannot be read or the file cannot be written; then no file is left.
void writeDocumentPdf(const std::vector<WebPage>& pages, const std::filesystem::path& path);

}  // namespace norvane::server::web
