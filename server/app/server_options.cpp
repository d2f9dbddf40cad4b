#include "server/app/server_options.h"

#include <charconv>

namespace norvane::server {

namespace {

std::optional<std::uint16_t> parsePort(const std::string& text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<ServerOptions> parseServerOptions(const std::vector<std::string>& arguments,
                                                std::string& error) {
    ServerOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::optional<std::string> portText;
        if (argument == "--headless") {
            options.headless = true;
            continue;
        }
        if (argument == "--port") {
            if (i + 1 >= arguments.size()) {
                error = "--port needs a port number";
                return std::nullopt;
            }
            portText = arguments[++i];
        } else if (argument.starts_with("--port=")) {
            portText = argument.substr(7);
        } else {
            error = "Unknown argument: " + argument;
            return std::nullopt;
        }
        const auto port = parsePort(*portText);
        if (!port) {
            error = "Not a port number: " + *portText;
            return std::nullopt;
        }
        options.port = *port;
    }
    return options;
}

}  // namespace norvane::server
