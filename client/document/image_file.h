#pragma once

#include <filesystem>

namespace norvane::client::document {

// Turns the picture of a one-page image file (BMP, GIF, JPEG, PNG, TIFF) by quarter turns
// clockwise and writes it back into the same file in its own format. A JPEG whose size is whole
// blocks is turned without being encoded again (libjpeg-turbo's lossless transform); any other
// is written anew, which loses nothing for the other formats. Throws DocumentError; on a failure
// the file is as it was.
void rotateImageFile(const std::filesystem::path& file, int quarterTurns);

}  // namespace norvane::client::document
