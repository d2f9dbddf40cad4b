#pragma once

#include <sane/sane.h>

#include <vector>

#include "server/imaging/pix_ptr.h"

namespace norvane::server {

struct PageRead {
    PixPtr image;  // null when the page could not be read
    SANE_Status status = SANE_STATUS_GOOD;
};

// Reads the frame of a scan that sane_start has begun into a Leptonica image: 1-bit gray as
// 1 bit (1 is black in both), 8- and 16-bit gray as 8-bit gray, colour as 32-bit RGB. The data
// goes through `chunk` (reused between pages, so its pages of memory are already mapped) line by
// line into the image's own rows. A frame shorter than announced keeps the lines that came;
// a device that does not know the height in advance is read until it ends the frame.
// Three-pass colour is not read (status SANE_STATUS_UNSUPPORTED).
PageRead readPage(SANE_Handle handle, std::vector<SANE_Byte>& chunk);

}  // namespace norvane::server
