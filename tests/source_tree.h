#pragma once

#include <filesystem>

namespace norvane::testing {

// The folder this project's source is in, and the folder it is built in.
std::filesystem::path sourceTree();
std::filesystem::path buildTree();

}  // namespace norvane::testing
