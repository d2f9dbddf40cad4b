/*
 * Turns decimal text into page ids and refuses bad input whole. pageIdList cuts its text at commas
 * and gives each item to pageIdOf, so an empty item, as in "3,,2" or "3,", fails the list.
 */
#include "server/web/page_ids.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace norvane::server::web {

namespace {

// Fifteen digits stay below 2^53, so a browser's numbers hold every id exactly.
constexpr std::size_t kLongestId = 15;

}  // namespace

std::optional<std::uint64_t> pageIdOf(std::string_view text) {
    if (text.empty() || text.size() > kLongestId ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t id = 0;
    // Needs no check of its own: the text is all digits by now, and fifteen of them fit in 64
    // bits.
    std::from_chars(text.data(), text.data() + text.size(), id);
    return id;
}

std::optional<std::vector<std::uint64_t>> pageIdList(std::string_view text, std::size_t most) {
    std::vector<std::uint64_t> ids;
    std::set<std::uint64_t> named;
    while (true) {
        const std::size_t comma = std::min(text.find(','), text.size());
        const std::optional<std::uint64_t> id = pageIdOf(text.substr(0, comma));
        // Compared before the push: with `most` at 2, the third id of "3,1,2" is refused.
        if (!id || !named.insert(*id).second || ids.size() == most) {
            return std::nullopt;
        }
        ids.push_back(*id);
        if (comma == text.size()) {
            return ids;
        }
        text.remove_prefix(comma + 1);
    }
}

}  // namespace norvane::server::web
