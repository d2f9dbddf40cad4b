#pragma once

#include <optional>
#include <string>

namespace norvane::server::escl {

// The sides of the scanner icon offered, in pixels; the first is served when no size is asked.
inline constexpr int kIconSides[] = {512, 256, 128};

// The scanner icon eSCL clients show (IconURI, the TXT key "representation"): a PNG image, square,
// with an alpha channel (macOS takes no other), drawn by the program itself. Nothing for a side
// that is not offered.
std::optional<std::string> scannerIconPng(int side);

}  // namespace norvane::server::escl
