#pragma once

#include <sane/sane.h>

#include <vector>

#include "server/imaging/page_rows.h"
#include "server/sane/frame_lines.h"
#include "server/sane/sane_line_decoder.h"

namespace norvane::server {

// Reads a frame through `read` on a thread of its own, a few blocks of rows ahead of `sink`, so
// that the page is encoded while the device delivers its next rows; the rows reach `sink` on the
// calling thread. The sink gets exactly layout.height rows: lines beyond the announced height
// are dropped, and a frame that ends early is completed with white rows; a frame without a
// single line is SANE_STATUS_IO_ERROR. The rows that came before a device failure reach the sink
// before the failure is answered. An exception from the sink stops the reading (after the read
// under way) and passes through; the page is then still under way.
SANE_Status streamRows(const FrameRead& read, std::vector<SANE_Byte>& chunk,
                       SaneLineDecoder decoder, const PageLayout& layout, RowSink& sink);

}  // namespace norvane::server
