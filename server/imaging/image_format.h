#pragma once

#include <filesystem>
#include <optional>

namespace norvane::server {

enum class ImageFormat { Bmp, Gif, Jpeg, Pdf, Png, Tiff };

// The format named by a file's extension: bmp, gif, jpg, pdf, png or tif, in any letter case.
std::optional<ImageFormat> imageFormatOf(const std::filesystem::path& path);

// Whether files of the format hold documents of several pages (PDF and TIFF); the others hold one
// image.
bool holdsDocuments(ImageFormat format);

}  // namespace norvane::server
