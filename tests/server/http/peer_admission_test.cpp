/*
 * Exercises connection admission: how many peers may be connected at once, in total and per
 * address, and which addresses may connect. Each admit call names an address and fills a ticket,
 * and the place stays taken for as long as that ticket holds it. The tickets therefore live in
 * variables that outlast the calls, and their state carries over from one expectation to the next.
 */
#include "server/http/peer_admission.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvane::server::http {
namespace {

using Verdict = PeerAdmission::Verdict;

TEST(PeerAdmissionTest, CapsHoldPerAddressAndInAllAndTicketsGiveTheirPlaceBack) {
    PeerAdmission admission(3, 2);
    std::vector<PeerAdmission::Ticket> tickets(4);
    EXPECT_EQ(admission.admit("127.0.0.1", tickets[0]), Verdict::Admitted);
    // The same peer through a dual-stack socket counts as the same address.
    EXPECT_EQ(admission.admit("::ffff:127.0.0.1", tickets[1]), Verdict::Admitted);
    EXPECT_EQ(admission.admit("127.0.0.1", tickets[2]), Verdict::AddressFull);
    EXPECT_FALSE(tickets[2]);
    EXPECT_EQ(admission.admit("127.0.0.2", tickets[2]), Verdict::Admitted);
    EXPECT_EQ(admission.admit("127.0.0.3", tickets[3]), Verdict::ServerFull);
    EXPECT_EQ(admission.open(), 3U);

    // Assigning an empty ticket gives the place up, so the same address fits again below.
    tickets[0] = {};
    EXPECT_EQ(admission.open(), 2U);
    EXPECT_EQ(admission.admit("127.0.0.1", tickets[0]), Verdict::Admitted);
}

TEST(PeerAdmissionTest, AnIpv6HostCountsByItsNetworkAndTheAllowListComesFirst) {
    EXPECT_EQ(addressKey("2001:db8::1"), addressKey("2001:db8::ffff:2"));
    // The first four groups decide: 2001:db8:0:0 for both hosts above, 2001:db8:0:1 here.
    EXPECT_NE(addressKey("2001:db8::1"), addressKey("2001:db8:0:1::1"));
    EXPECT_EQ(addressKey("::ffff:10.0.0.1"), "10.0.0.1");

    PeerAdmission admission(10, 1);
    std::string error;
    admission.restrict(*AddressAllowList::parse("10.0.0.0/8, 2001:db8::/32", error));
    PeerAdmission::Ticket first, second, third;
    EXPECT_EQ(admission.admit("192.168.1.1", first), Verdict::NotAllowed);
    EXPECT_EQ(admission.admit("2001:db8::1", first), Verdict::Admitted);
    // Shares its network with 2001:db8::1, whose ticket is still held, so the cap of one applies.
    EXPECT_EQ(admission.admit("2001:db8::2", second), Verdict::AddressFull);
    EXPECT_EQ(admission.admit("10.0.0.1", third), Verdict::Admitted);
}

TEST(PeerAdmissionTest, UnrestrictedAdmitsTheLocalNetworkOnlyAndAnEmptyListAdmitsAll) {
    PeerAdmission admission(10, 10);
    PeerAdmission::Ticket local, linkLocal, outside;
    EXPECT_EQ(admission.admit("192.168.1.1", local), Verdict::Admitted);
    EXPECT_EQ(admission.admit("fe80::1", linkLocal), Verdict::Admitted);
    EXPECT_EQ(admission.admit("203.0.113.9", outside), Verdict::NotAllowed);
    std::string error;
    admission.restrict(*AddressAllowList::parse("any", error));
    EXPECT_EQ(admission.admit("203.0.113.9", outside), Verdict::Admitted);
}

TEST(PeerAdmissionTest, RefusalsAreToldOncePerAddressWithinAMinute) {
    PeerAdmission admission(1, 1);
    EXPECT_TRUE(admission.shouldTellRefusal("192.168.1.1"));
    EXPECT_FALSE(admission.shouldTellRefusal("192.168.1.1"));
    EXPECT_TRUE(admission.shouldTellRefusal("192.168.1.2"));
    // A sweep over many addresses keeps a bounded memory and goes on telling new ones.
    for (int i = 0; i < 5000; ++i) {
        admission.shouldTellRefusal("10.0." + std::to_string(i / 256) + "." +
                                    std::to_string(i % 256));
    }
    EXPECT_TRUE(admission.shouldTellRefusal("172.16.0.1"));
}

}  // namespace
}  // namespace norvane::server::http
