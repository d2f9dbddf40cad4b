/*
 * Reads an image's size from its header and decodes the file only when the size passes.
 */
#include "server/web/stored_page_image.h"

#include <cstdint>

namespace norvane::server::web {

namespace {

// 8192 x 8192 pixels at four bytes each come to exactly this and still pass.
constexpr std::uint64_t kLargestDecodedPage = 256ULL * 1024 * 1024;

}  // namespace

PixPtr readStoredPageImage(const std::filesystem::path& file) {
    l_int32 width = 0;
    l_int32 height = 0;
    if (pixReadHeader(file.c_str(), nullptr, &width, &height, nullptr, nullptr, nullptr) != 0 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 >
            kLargestDecodedPage) {
        return nullptr;
    }
    return PixPtr(pixRead(file.c_str()));
}

}  // namespace norvane::server::web
