#pragma once

#include <sane/sane.h>

#include <atomic>
#include <optional>
#include <vector>

#include "server/imaging/page_rows.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server {

struct PageRead {
    PixPtr image;  // null when the page could not be read
    SANE_Status status = SANE_STATUS_GOOD;
};

// Reads the page of a scan that sane_start has begun into a Leptonica image: 1-bit gray as
// 1 bit (1 is black in both), 8- and 16-bit gray as 8-bit gray, colour as 32-bit RGB, whatever
// the device pads its lines with. The data goes through `chunk` (reused between pages, so its
// pages of memory are already mapped) line by line into the image's own rows. A frame shorter
// than announced keeps the lines that came; a device that does not know the height in advance
// is read until it ends the frame. A colour page in three frames (one band each, in any order)
// is read band by band, each further frame begun with sane_start, and woven into one image.
// Once `cancelled` is set, the next read cancels the scan at the device (see frameReadOf).
PageRead readPage(SANE_Handle handle, std::vector<SANE_Byte>& chunk,
                  const std::atomic<bool>* cancelled = nullptr);

// The rows of a frame as they can be passed on one by one: its height announced and the whole
// page in this one frame. Nothing otherwise.
std::optional<PageLayout> streamableLayout(const SANE_Parameters& parameters);

// Reads the frame of a scan that sane_start has begun and passes its rows to `sink` as they
// come, 16-bit samples cut to their high byte; the device is read on a thread of its own, a few
// blocks ahead of the sink (see device_row_stream.h). The sink gets exactly layout.height rows:
// lines beyond the announced height are dropped, and a frame that ends early is completed with
// white rows.
// Exceptions from the sink pass through; the page is then still under way. Once `cancelled` is
// set, the next read cancels the scan at the device (see frameReadOf).
SANE_Status readRows(SANE_Handle handle, std::vector<SANE_Byte>& chunk,
                     const SANE_Parameters& parameters, const PageLayout& layout, RowSink& sink,
                     const std::atomic<bool>* cancelled = nullptr);

}  // namespace norvane::server
