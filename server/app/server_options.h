#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvane::server {

struct ServerOptions {
    bool headless = false;
    std::uint16_t port = 8900;
};

// Reads --headless and --port N (also --port=N; 0 picks a free port). Returns nothing and sets
// `error` on anything else.
std::optional<ServerOptions> parseServerOptions(const std::vector<std::string>& arguments,
                                                std::string& error);

}  // namespace norvane::server
