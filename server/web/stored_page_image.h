#pragma once

#include <filesystem>

#include "server/imaging/pix_ptr.h"

namespace norvane::server::web {

// A browser's stored page decoded whole, for the few uses that cannot take its compressed data as
// it is; nothing when the file cannot be read or its pixels would pass the bound on a decoded page
// (256 MB at four bytes a pixel), which its header tells before anything is decoded.
PixPtr readStoredPageImage(const std::filesystem::path& file);

}  // namespace norvane::server::web
