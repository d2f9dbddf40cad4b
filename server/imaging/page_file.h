#pragma once

#include <filesystem>
#include <memory>

#include "server/imaging/image_file_settings.h"
#include "server/imaging/image_format.h"
#include "server/imaging/page_rows.h"

namespace norvane::server {

// A file that takes one page row by row, top to bottom, and is complete once finished. Until
// then it is not a valid image; a page file dropped unfinished leaves its partial bytes, and the
// caller removes them.
class PageFile : public RowSink {
  public:
    // Completes the file after layout.height rows; throws std::runtime_error.
    virtual void finish() = 0;
};

// The page file for `format` with the page's layout, JPEG quality and TIFF compression from
// `settings`. PDF and TIFF pages are documents of one page. Throws std::runtime_error for GIF,
// which is written from a whole image only, or when the file cannot be started
// (std::system_error when it cannot be created).
std::unique_ptr<PageFile> createPageFile(const std::filesystem::path& path, ImageFormat format,
                                         const PageLayout& layout,
                                         const ImageFileSettings& settings);

}  // namespace norvane::server
