/*
 * Checks a file's first bytes against a table of magic numbers. Both public functions look the
 * type up the same way, so a type missing from the table has length 0 and passes the check. A new
 * table entry gets its length from its longer magic; TIF alone needs more than its magic, because
 * two letters prove little.
 */
#include "client/core/file_signature.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace norvane::client {

namespace {

struct Signature {
    // Compared with the upper-cased request, so an entry in lower case would never be found.
    std::string_view type;
    // Any one of these begins the file.
    std::array<std::string_view, 2> magic;
};

using namespace std::string_view_literals;

constexpr Signature kSignatures[] = {
    {"BMP", {"BM"sv, {}}},
    {"GIF", {"GIF87a"sv, "GIF89a"sv}},
    {"JPG", {"\xFF\xD8\xFF"sv, {}}},
    {"PDF", {"%PDF-"sv, {}}},
    {"PNG", {"\x89PNG\r\n\x1A\n"sv, {}}},
    // Little- and big-endian byte order; BigTIFF has 43 in place of 42 and is TIFF as well.
    {"TIF", {"II"sv, "MM"sv}},
};

const Signature* signatureOf(std::string_view fileType) {
    std::string upper(fileType);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const Signature& signature : kSignatures) {
        if (signature.type == upper) {
            return &signature;
        }
    }
    return nullptr;
}

bool tiffVersion(std::string_view first) {
    if (first.size() < 4) {
        return false;
    }
    // The version's low byte comes first after "II" and last after "MM": bytes 2A 00 and 00 2A
    // both give version 42 and other 0.
    const bool little = first.substr(0, 2) == "II";
    const auto version = static_cast<unsigned char>(little ? first[2] : first[3]);
    const auto other = static_cast<unsigned char>(little ? first[3] : first[2]);
    return other == 0 && (version == 42 || version == 43);
}

}  // namespace

std::size_t signatureLength(std::string_view fileType) {
    const Signature* signature = signatureOf(fileType);
    if (signature == nullptr) {
        return 0;
    }
    if (signature->type == "TIF") {
        return 4;
    }
    return std::max(signature->magic[0].size(), signature->magic[1].size());
}

bool beginsAsFileType(std::string_view first, std::string_view fileType) {
    const Signature* signature = signatureOf(fileType);
    if (signature == nullptr) {
        return true;
    }
    for (const std::string_view magic : signature->magic) {
        // An unused second slot is empty, and every string starts with an empty one, so without
        // this test any file would pass as a BMP.
        if (!magic.empty() && first.starts_with(magic)) {
            return signature->type != "TIF" || tiffVersion(first);
        }
    }
    return false;
}

}  // namespace norvane::client
