// libFuzzer target: whatever a client sends as the Range of a page, for a page of any size, is
// either refused or a range within the page, first byte to last.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "server/escl/byte_range.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The page's size comes first, the header after it.
    std::uint64_t pageSize = 0;
    if (size >= sizeof pageSize) {
        std::memcpy(&pageSize, data, sizeof pageSize);
        data += sizeof pageSize;
        size -= sizeof pageSize;
    }
    const std::string_view header(reinterpret_cast<const char*>(data), size);
    for (const std::uint64_t page : {pageSize, std::uint64_t{20}}) {
        const auto range = norvane::server::escl::byteRangeOf(header, page);
        if (range && (range->first > range->last || range->last >= page)) {
            std::abort();
        }
    }
    return 0;
}
