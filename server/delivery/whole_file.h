#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace norvane::server::delivery {

// Files that appear whole. A reader of the folder (a document consumer, a backup, a person) never
// sees a file half written: its bytes go to a temporary dot-name in the same folder, which
// consumers skip ("._" + name: paperless-ngx ignores such names), are flushed to the disk, and the
// file is then renamed to its name, and the folder flushed, so that after a power cut the file is
// there whole or not at all. Each throws std::system_error naming the path on a failure, and leaves
// no temporary file behind.

// Writes `content` to `path`, replacing what is there (the spool's records, the counters).
void writeWholeFile(const std::filesystem::path& path, std::string_view content, mode_t mode);

// Copies the file at `source` into `folder` under `relative` (which may hold folders; made as
// needed with `folderMode`, without following links below `folder`), with `mode`. A file already at
// the name is never replaced: the copy takes the first free name of "name-2.ext", "name-3.ext", ...
// Returns the path the copy took.
std::filesystem::path placeWholeCopy(const std::filesystem::path& source,
                                     const std::filesystem::path& folder,
                                     const std::filesystem::path& relative, mode_t mode,
                                     mode_t folderMode);

// Copies or moves `source` to the new name `target` on a disk of its own, flushed; for files
// handed over to the spool.
void copyWholeFile(const std::filesystem::path& source, const std::filesystem::path& target,
                   mode_t mode);

// Flushes a folder's entries (a rename, a removal in it) to the disk.
void syncFolder(const std::filesystem::path& folder);

// A name as it can stand in a file name of ours: letters, digits, '.', '_' and '-' as they are
// (a leading dot excepted), every other byte as %XX.
std::string nameOnDisk(std::string_view name);
std::string nameFromDisk(std::string_view encoded);

}  // namespace norvane::server::delivery
