/*
 * Runs AddressAllowList over tables of peer addresses given as text. The first table pairs a list
 * with a peer and the expected verdict, the second holds texts that parse() must refuse, and the
 * third checks the built-in localNetworks() list beside one parsed from "any". A refusal by
 * parse() is an empty optional with a message in the error argument, so callers must test the
 * result before they use it.
 */
#include "common/address_allow_list.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(AddressAllowListTest, MatchesAddressesAndNetworks) {
    struct Case {
        const char* list;
        const char* peer;
        bool allowed;
    };
    const Case cases[] = {
        // Off: everyone, even text that is no address.
        {"", "203.0.113.9", true},
        {" , ", "2001:db8::1", true},
        // Single addresses, IPv4 and IPv6.
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.2", "127.0.0.1", false},
        {"::1", "::1", true},
        {"::1", "127.0.0.1", false},
        // Networks, prefixes on and off byte boundaries.
        {"192.168.1.0/24", "192.168.1.254", true},
        {"192.168.1.0/24", "192.168.2.1", false},
        {"10.0.0.0/9", "10.127.255.255", true},
        {"10.0.0.0/9", "10.128.0.0", false},
        {"0.0.0.0/0", "198.51.100.7", true},
        {"0.0.0.0/0", "2001:db8::7", false},
        {"2001:db8::/32", "2001:db8:ffff::1", true},
        {"2001:db8::/33", "2001:db8:8000::1", false},
        {"fe80::/10", "febf::1", true},
        {"::/0", "2001:db8::7", true},
        // An IPv4 peer on a dual-stack socket, and IPv4-mapped entries.
        {"192.168.1.0/24", "::ffff:192.168.1.20", true},
        {"192.168.1.0/24", "::ffff:192.168.3.20", false},
        {"::ffff:10.0.0.0/104", "10.200.0.1", true},
        {"::ffff:10.0.0.0/104", "11.0.0.1", false},
        {"::ffff:127.0.0.1", "127.0.0.1", true},
        // Several entries, commas and blanks mixed; text that is no address.
        {"192.168.1.0/24, ::1 10.1.1.1", "10.1.1.1", true},
        {"192.168.1.0/24,::1", "::1", true},
        {"192.168.1.0/24,::1", "10.1.1.1", false},
        {"127.0.0.1", "", false},
        {"127.0.0.1", "localhost", false},
    };
    for (const auto& testCase : cases) {
        std::string error;
        const auto list = AddressAllowList::parse(testCase.list, error);
        // Stops the test here, because the next line dereferences the optional.
        ASSERT_TRUE(list.has_value()) << testCase.list << ": " << error;
        EXPECT_EQ(list->allows(testCase.peer), testCase.allowed)
            << "list \"" << testCase.list << "\", peer " << testCase.peer;
    }
}

TEST(AddressAllowListTest, RefusesWhatIsNoAddressOrNetwork) {
    // The limits are 32 bits for IPv4 and 128 for IPv6. An IPv4-mapped network needs at least 96,
    // so 95 is refused. One bad entry refuses the whole list, even next to a good one.
    for (const char* text :
         {"scanroom", "192.168.1.0/33", "::1/129", "10.0.0.0/", "10.0.0.0/8x", "10.0.0.0/-1",
          "256.1.1.1", "::ffff:10.0.0.0/95", "1.2.3.4/8/8", "127.0.0.1, nonsense"}) {
        std::string error;
        EXPECT_FALSE(AddressAllowList::parse(text, error).has_value()) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    std::string error;
    AddressAllowList::parse("127.0.0.1, nonsense", error);
    EXPECT_NE(error.find("nonsense"), std::string::npos) << "the message names the bad entry";
}

TEST(AddressAllowListTest, LocalNetworksAdmitOnlyPeersOfTheLocalNetwork) {
    struct Case {
        const char* peer;
        bool local;
    };
    const Case cases[] = {
        // Loopback.
        {"127.0.0.1", true},
        {"127.255.0.9", true},
        {"::1", true},
        {"::ffff:127.0.0.1", true},
        // Private IPv4 networks, their edges, and what lies just outside them.
        {"10.0.0.1", true},
        {"10.255.255.255", true},
        {"11.0.0.1", false},
        {"172.16.0.1", true},
        {"172.31.255.254", true},
        {"172.32.0.1", false},
        {"172.15.255.255", false},
        {"192.168.1.20", true},
        {"192.169.0.1", false},
        {"::ffff:192.168.1.20", true},
        {"::ffff:10.1.2.3", true},
        // Link-local, IPv4 and IPv6; IPv6 unique local addresses.
        {"169.254.10.1", true},
        {"::ffff:169.254.10.1", true},
        {"169.255.0.1", false},
        {"fe80::1", true},
        {"febf:ffff::1", true},
        {"fec0::1", false},
        {"fd12:3456::1", true},
        {"fc00::1", true},
        {"fe00::1", false},
        // Public addresses, also IPv4-mapped; nothing that is no address.
        {"203.0.113.9", false},
        {"8.8.8.8", false},
        {"::ffff:8.8.8.8", false},
        {"2001:db8::1", false},
        {"0.0.0.0", false},
        {"", false},
    };
    const AddressAllowList local = AddressAllowList::localNetworks();
    std::string error;
    const auto any = AddressAllowList::parse("any", error);
    ASSERT_TRUE(any.has_value()) << error;
    for (const auto& testCase : cases) {
        EXPECT_EQ(local.allows(testCase.peer), testCase.local) << testCase.peer;
        // The empty peer is checked against the local list only; the expectation for "any" is
        // stated just for real addresses.
        if (testCase.peer[0] != '\0') {
            EXPECT_TRUE(any->allows(testCase.peer)) << "\"any\" admits " << testCase.peer;
        }
    }
}

}  // namespace
}  // namespace norvane
