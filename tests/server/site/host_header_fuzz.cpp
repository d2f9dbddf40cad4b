// libFuzzer target: whatever a client sends as its Host header is either refused or taken apart
// into a lower-case name or address without a port, which the server's own names are compared
// with.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/site/own_hosts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const norvane::server::site::OwnHosts hosts("scanroom", {"scan.example.org"});
    const std::string_view header(reinterpret_cast<const char*>(data), size);
    const std::string host = norvane::server::site::hostPartOf(header);
    for (const char c : host) {
        if (std::isupper(static_cast<unsigned char>(c)) || c == ' ' || c == '/' || c == '%' ||
            c == '[' || c == ']' || c == '\0') {
            std::abort();
        }
    }
    hosts.accepts(header, "192.168.1.20");
    return 0;
}
