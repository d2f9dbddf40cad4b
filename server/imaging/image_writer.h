#pragma once

#include <filesystem>

#include "server/imaging/image_file_settings.h"
#include "server/imaging/image_format.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// Writes one image as a private file (see private_file.h) in `format`. A file that could not be
// written completely is removed, so no truncated image is left for anyone to send. Throws
// std::runtime_error (std::system_error when the file cannot be created).
void writeImage(PIX* pix, const std::filesystem::path& path, ImageFormat format,
                const ImageFileSettings& settings);

}  // namespace norvane::server
