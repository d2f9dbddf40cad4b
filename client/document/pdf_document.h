#pragma once

#include <filesystem>

#include "client/document/page_order.h"

namespace norvane::client::document {

// A multipage PDF file through qpdf: its page count, and the file written back in a new page
// order with pages rotated (each page's /Rotate) and left out. Nothing is decoded or encoded again:
// the pages' pictures go into the new file byte for byte. Throws DocumentError; on a failure the
// file is as it was.
int pdfPageCount(const std::filesystem::path& file);
void rewritePdf(const std::filesystem::path& file, const PageOrder& order);

}  // namespace norvane::client::document
