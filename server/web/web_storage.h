#pragma once

#include <cstdint>
#include <filesystem>

namespace norvane::server::web {

// What the browsers' pages may take on disk (bytes), in all and for the sessions of one address
// together (an IPv6 client by its /64 network), so that neither one browser nor many fill the
// disk the server shares with the system: the pages, the preview, the document made of them and
// the page under way all count. Besides, the disk always keeps kDiskReserve free.
struct WebStorageLimits {
    static constexpr std::uint64_t kDiskReserve = 64ULL * 1024 * 1024;

    std::uint64_t total = 0;
    std::uint64_t perAddress = 0;
};

// Without the administrator's numbers: a quarter of what is free in `folder` now, in all, and a
// quarter of that for one address.
WebStorageLimits defaultWebStorageLimits(const std::filesystem::path& folder);

// Bytes the files below `folder` take, its folders' own aside; 0 when it is gone.
std::uint64_t folderBytes(const std::filesystem::path& folder);

// Bytes free for the server's user in the file system of `folder`; 0 when it cannot be told.
std::uint64_t freeBytes(const std::filesystem::path& folder);

}  // namespace norvane::server::web
