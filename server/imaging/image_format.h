#pragma once

#include <filesystem>
#include <optional>

namespace norvane::server {

enum class ImageFormat { Bmp, Gif, Jpeg, Pdf, Png, Tiff };

// The format named by a file's extension: bmp, gif, jpg, pdf, png or tif, in any letter case.
std::optional<ImageFormat> imageFormatOf(const std::filesystem::path& path);

}  // namespace norvane::server
