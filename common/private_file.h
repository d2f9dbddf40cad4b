#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

namespace norvane {

// Files with fixed names in a shared temporary folder: whatever stands at the path (a stale file,
// or a symbolic link planted by another user) is removed first, then a new regular file is
// created exclusively, without following links, readable and writable by its owner only.
// Returns a stream open for writing in binary mode; throws std::system_error on failure.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

UniqueFile createPrivateFile(const std::filesystem::path& path);

// Same rules, returning the raw descriptor (the caller closes it).
int createPrivateFileDescriptor(const std::filesystem::path& path);

}  // namespace norvane
