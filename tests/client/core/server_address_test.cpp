/*
 * Checks parseServerAddress, which turns a typed entry into a host and port or std::nullopt, and
 * serverEntry, which writes an address as such an entry. Each test walks a table of cases, and the
 * second also feeds serverEntry's text back to the parser.
 */
#include "client/core/server_address.h"

#include <gtest/gtest.h>

namespace norvane::client {
namespace {

TEST(ServerAddressTest, EntriesAsTyped) {
    struct Case {
        const char* entry;
        std::optional<ServerAddress> expected;
    };
    // An entry without a port gets 8900. An unbracketed host with several colons is taken whole,
    // so fe80::2:3 keeps its :3, and a port after such a host needs the form [::1]:9001.
    const Case cases[] = {
        {"scanroom", ServerAddress{"scanroom", 8900}},
        {"192.168.1.20", ServerAddress{"192.168.1.20", 8900}},
        {"scanroom:9001", ServerAddress{"scanroom", 9001}},
        {"::1", ServerAddress{"::1", 8900}},
        {"fe80::2:3", ServerAddress{"fe80::2:3", 8900}},
        {"[::1]", ServerAddress{"::1", 8900}},
        {"[::1]:9001", ServerAddress{"::1", 9001}},
        {"   ", ServerAddress{"   ", 8900}},  // kept as typed; the connect fails later
        {"", std::nullopt},
        {"host:", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:80x", std::nullopt},
        {":8900", std::nullopt},
        {"[::1", std::nullopt},
        {"[::1]9001", std::nullopt},
        {"[]:9001", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseServerAddress(c.entry), c.expected) << '"' << c.entry << '"';
    }
}

// The entries of servers found on the network: IP literals with their port, read back unchanged.
TEST(ServerAddressTest, EntryOfAnAddressReadsBackAsIt) {
    struct Case {
        ServerAddress address;
        const char* entry;
    };
    // The port is written even when it is 8900. Without the brackets, ::1 and 9001 would read back
    // as one long host.
    const Case cases[] = {
        {{"192.168.1.20", 8900}, "192.168.1.20:8900"},
        {{"::1", 9001}, "[::1]:9001"},
        {{"fe80::1%eth0", 8900}, "[fe80::1%eth0]:8900"},
        {{"scanroom", 65535}, "scanroom:65535"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serverEntry(c.address), c.entry);
        EXPECT_EQ(parseServerAddress(serverEntry(c.address)), c.address) << c.entry;
    }
}

}  // namespace
}  // namespace norvane::client
