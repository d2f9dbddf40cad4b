/*
 * Checks that a claim on the scanner admits one user at a time, that a refused user can get it
 * after a release, and that a device probe is refused without waiting.
 */
#include "server/scanner/scanner_claim.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace norvane::server {
namespace {

using namespace std::chrono_literals;

TEST(ScannerClaimTest, OneUserAtATime) {
    ScannerClaim claim(50ms);
    ASSERT_TRUE(claim.take(ScannerUser::EsclJob));
    EXPECT_FALSE(claim.take(ScannerUser::NorvaneConnection));
    // Even the current holder is refused a second take, so takes do not nest.
    EXPECT_FALSE(claim.take(ScannerUser::EsclJob));
    EXPECT_FALSE(claim.take(ScannerUser::DeviceProbe));
    EXPECT_EQ(claim.holder(), ScannerUser::EsclJob);
    claim.release();
    EXPECT_TRUE(claim.take(ScannerUser::NorvaneConnection));
}

TEST(ScannerClaimTest, UsersWaitForADeviceProbeButAProbeNeverWaits) {
    ScannerClaim claim(5s);
    ASSERT_TRUE(claim.take(ScannerUser::DeviceProbe));
    auto connection =
        std::async(std::launch::async, [&] { return claim.take(ScannerUser::NorvaneConnection); });
    EXPECT_EQ(connection.wait_for(100ms), std::future_status::timeout);
    claim.release();
    EXPECT_TRUE(connection.get());

    // The connection's take holds the claim now; a probe that waited out the 5s given above would
    // miss the 1s bound.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(claim.take(ScannerUser::DeviceProbe));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

}  // namespace
}  // namespace norvane::server
