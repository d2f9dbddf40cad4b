#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace norvane {

// Reading of profile (INI) text in the form the Windows profile functions write: "[section]"
// header lines, "key=value" lines, CR LF line ends. Section and key names compare without regard
// to letter case and surrounding blanks; values are left exactly as they stand.
struct ProfileSection {
    bool found = false;
    // Where a new key of the section goes: after its last non-blank line, or at the end of the
    // text for a section that does not exist yet.
    std::size_t insertAt = 0;
    // The N of every key "MessageN" the section holds.
    std::set<std::uint32_t> messageNumbers;
};

ProfileSection findProfileSection(std::string_view text, std::string_view section);

// N for a key named "Message" + N (decimal, no leading zeros, any letter case), else nothing.
std::optional<std::uint32_t> messageKeyNumber(std::string_view key);

// The bytes that add `key=value` to `section` at `insertAt`: the key line alone when the section
// exists, otherwise a new section header and the key line (preceded by a line end when the text
// does not end with one).
std::string profileKeyLines(const ProfileSection& found, std::string_view text,
                            std::string_view section, std::string_view key, std::string_view value);

}  // namespace norvane
