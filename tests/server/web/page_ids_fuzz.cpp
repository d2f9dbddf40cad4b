// libFuzzer target: whatever a browser sends as a page's id or as the pages' order is refused,
// or is ids of at most fifteen digits, each once, no more than the document's pages.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "server/web/page_ids.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kPages = 8;
    constexpr std::uint64_t kPastLongest = 1'000'000'000'000'000ULL;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto id = norvane::server::web::pageIdOf(text);
    if (id && (*id >= kPastLongest || text.empty() || text.size() > 15)) {
        std::abort();
    }
    const auto ids = norvane::server::web::pageIdList(text, kPages);
    if (ids) {
        const std::set<std::uint64_t> once(ids->begin(), ids->end());
        const auto commas = static_cast<std::size_t>(std::count(text.begin(), text.end(), ','));
        if (ids->empty() || ids->size() > kPages || once.size() != ids->size() ||
            commas + 1 != ids->size() || *once.rbegin() >= kPastLongest) {
            std::abort();
        }
    }
    return 0;
}
