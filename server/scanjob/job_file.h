#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/wire.h"

namespace norvane::server {

// The file a scan job writes its result into: "temp." and the file type in lower case, in the
// server's job folder (see jobFolder). The file type comes from the network, so only the six image
// types the scanner layer writes name a file; anything else (a path, a dot, unknown letters) names
// none.
std::optional<std::filesystem::path> jobFilePath(std::string_view fileType);

// Removes what an earlier job that ended early may have left at the job file, so that it is never
// sent as this job's result. False when something still stands there (another user's file).
bool removeStaleJobFile(const std::filesystem::path& jobFile);

// For a stop that cannot wait for the connection in service: removes the job folder with every
// job file in it.
void removeJobFilesAtStop();

// File transfer: the file's length as a wire integer, then its bytes, both from one descriptor.
// Without a file of the server's own at the path (see OwnFile), or with one too large for the
// wire integer, the length goes out as -1 and the transfer fails with LocalFileError, which ends
// the connection.
void sendFileTransfer(WireChannel& connection, const std::optional<std::filesystem::path>& file);

}  // namespace norvane::server
