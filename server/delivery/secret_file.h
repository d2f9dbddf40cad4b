#pragma once

#include <filesystem>
#include <string>

namespace norvane::server::delivery {

// A secret (an API token, a mail password) from the file an administrator keeps it in, read once
// at start. The file must be a regular file that only root and the service can read: owned by
// root or by the service's user, no access for others, and read access for its group only where
// that is the service's own group. Its first line is the secret. Throws DestinationError with the
// file's name and the reason; the secret itself is never part of a message.
std::string readSecretFile(const std::filesystem::path& path);

}  // namespace norvane::server::delivery
