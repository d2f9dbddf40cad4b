/*
 * Tells a file's format from its path alone, without opening it, and which formats take several
 * pages.
 */
#include "server/imaging/image_format.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace norvane::server {

std::optional<ImageFormat> imageFormatOf(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::pair<const char*, ImageFormat> kExtensions[] = {
        {".bmp", ImageFormat::Bmp}, {".gif", ImageFormat::Gif}, {".jpg", ImageFormat::Jpeg},
        {".pdf", ImageFormat::Pdf}, {".png", ImageFormat::Png}, {".tif", ImageFormat::Tiff},
    };
    for (const auto& [name, format] : kExtensions) {
        // The whole extension must match, dot included: scan.JPG gives Jpeg, but scan.jpeg and
        // scan.tiff give nothing.
        if (extension == name) {
            return format;
        }
    }
    return std::nullopt;
}

bool holdsDocuments(ImageFormat format) {
    return format == ImageFormat::Pdf || format == ImageFormat::Tiff;
}

}  // namespace norvane::server
