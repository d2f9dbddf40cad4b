#pragma once

#include <filesystem>

#include "server/web/web_scan.h"

namespace norvane::server::web {

// Writes the page's image at `target` turned as the page is, for taking the page away as an
// image. A JPEG is turned losslessly where its blocks allow it (its width and height whole
// blocks, as a scan's usually are), and encoded anew at a high quality only where they do not;
// a PNG is turned pixel for pixel. Throws std::runtime_error when the page cannot be read or the
// file cannot be written; then no file is left.
void writeTurnedImage(const WebPage& page, const std::filesystem::path& target);

}  // namespace norvane::server::web
