#pragma once

#include <filesystem>

#include "client/document/page_order.h"

namespace norvane::client::document {

// A multipage TIFF file through libtiff: its page count (directories), and the file written back
// with its directories in a new order, left out, and rotated through each directory's
// Orientation tag. Each page's strips or tiles are copied as they are stored, compressed, so no
// page is encoded again. Throws DocumentError; on a failure the file is as it was.
int tiffPageCount(const std::filesystem::path& file);
void rewriteTiff(const std::filesystem::path& file, const PageOrder& order);

// The Orientation tag value of a page turned `quarterTurns` further clockwise.
int turnedOrientation(int orientation, int quarterTurns);

}  // namespace norvane::client::document
