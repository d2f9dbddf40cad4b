#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "server/imaging/image_file.h"
#include "server/imaging/page_rows.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// How a page goes into its file.
struct PageOptions {
    // The page's size in the file where it is to differ from the source's (0 keeps the source's):
    // cut, or completed by repeating the last pixel and row (see fitted_rows.h).
    std::int32_t exactWidth = 0;
    std::int32_t exactHeight = 0;
    // Leaves the page out when the blank rule (see blank_rule.h) finds it blank.
    bool leaveOutBlank = false;
    // The file ends with this page (a single image): it is completed as well.
    bool endsFile = false;
};

enum class PageOutcome {
    kAdded,       // the file holds the page
    kLeftOut,     // the blank test found it blank: the file does not hold it
    kNoPage,      // its rows stopped coming: the file does not hold it
    kFileFailed,  // the file failed: the page was taken back out, or the file given up
};

struct EncodedPage {
    PageOutcome outcome = PageOutcome::kAdded;
    std::string failure;  // what failed, for kFileFailed
    // Why the blank rule found the page blank, for kLeftOut: what the job reports of it.
    std::string leftOutBecause;
};

// Passes the rows of a page to `sink`, top to bottom, exactly as many as its layout announces;
// false when they stopped coming before the page was whole.
using PageRows = std::function<bool(RowSink& sink)>;

// The one way a page goes into its file, whatever its format and wherever the rows come from (a
// device as it scans, an image in memory): begins the page, passes its rows on and ends it, or
// takes it back out when the rows stop, the blank test finds it blank or the file fails. A file
// that cannot take a blank page back out without trace (TIFF) gets the page only once the test
// has passed, so its rows are held meanwhile.
EncodedPage encodePage(ImageFile& file, const PageLayout& layout, const PageOptions& options,
                       const PageRows& rows);

// A whole image (of any depth, colour-mapped or not) as the next page of `file`.
EncodedPage encodeImage(ImageFile& file, PIX* pix, const PageOptions& options = {});

// Writes one image as a private file (see private_file.h) in `format`; a file that could not be
// written completely is removed, so no truncated image is left for anyone to send. Throws
// std::runtime_error (std::system_error when the file cannot be created).
void writeImage(PIX* pix, const std::filesystem::path& path, ImageFormat format,
                const ImageFileSettings& settings);

}  // namespace norvane::server
