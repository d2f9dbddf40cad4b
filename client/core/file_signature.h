#pragma once

#include <cstddef>
#include <string_view>

namespace norvane::client {

// How many first bytes of a file tell whether it is of the file type ("BMP", "GIF", "JPG", "PDF",
// "PNG" or "TIF", any letter case); 0 for a type this client does not know, which is not checked.
std::size_t signatureLength(std::string_view fileType);

// Whether `first` (at least signatureLength bytes, or the whole of a shorter file) begins as a
// file of the type begins: its magic number.
bool beginsAsFileType(std::string_view first, std::string_view fileType);

}  // namespace norvane::client
