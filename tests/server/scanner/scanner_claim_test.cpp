#include "server/scanner/scanner_claim.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "common/trace.h"
#include "tests/common/captured_standard_error.h"

namespace norvane::server {
namespace {

using namespace std::chrono_literals;

TEST(ScannerClaimTest, OneUserAtATime) {
    ScannerClaim claim(50ms);
    ASSERT_TRUE(claim.take(ScannerUser::PageJob));
    EXPECT_FALSE(claim.take(ScannerUser::NorvaneConnection));
    EXPECT_FALSE(claim.take(ScannerUser::PageJob));
    EXPECT_FALSE(claim.take(ScannerUser::DeviceProbe));
    EXPECT_EQ(claim.holder(), ScannerUser::PageJob);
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

// The trace tells who took the scanner, who gave it back, and whom a refused user found holding
// it; the busy rule counts every user but a device probe.
TEST(ScannerClaimTest, TheTraceNamesTheHolderOfEveryChangeAndOfEveryRefusal) {
    setTraceOn(true);
    const std::string program = program_invocation_short_name;
    const testing::CapturedStandardError standardError;
    ScannerClaim claim(50ms);
    ASSERT_TRUE(claim.take(ScannerUser::DeviceProbe, "a device probe of test:0"));
    EXPECT_FALSE(claim.inUse());
    claim.release();
    ASSERT_TRUE(claim.take(ScannerUser::PageJob, "page job 5e1c for 192.0.2.7"));
    EXPECT_TRUE(claim.inUse());
    EXPECT_EQ(claim.holderName(), "page job 5e1c for 192.0.2.7");
    EXPECT_FALSE(claim.take(ScannerUser::NorvaneConnection, "a Norvane connection from 192.0.2.8"));
    claim.release();
    EXPECT_FALSE(claim.inUse());
    setTraceOn(false);
    const std::string prefix = program + ": trace: scanner claim: ";
    EXPECT_EQ(standardError.text(),
              prefix + "free -> held (taken by a device probe of test:0)\n" + prefix +
                  "held -> free (given back by a device probe of test:0)\n" + prefix +
                  "free -> held (taken by page job 5e1c for 192.0.2.7)\n" + prefix +
                  "refused a Norvane connection from 192.0.2.8: held by page job 5e1c for "
                  "192.0.2.7\n" +
                  prefix + "held -> free (given back by page job 5e1c for 192.0.2.7)\n");
}

// A button poll that found a press goes on scanning on its hold: a user that was waiting for the
// probe is turned away at once (as by any job), the busy rule counts the scanner in use, and the
// trace names the job that holds it.
TEST(ScannerClaimTest, AProbeThatGoesOnAsAButtonJobTurnsItsWaitersAway) {
    setTraceOn(true);
    const std::string program = program_invocation_short_name;
    const testing::CapturedStandardError standardError;
    ScannerClaim claim(30s);
    ASSERT_TRUE(claim.take(ScannerUser::DeviceProbe, "a button poll of test:0"));
    auto waiting = std::async(std::launch::async, [&] {
        return claim.take(ScannerUser::NorvaneConnection, "a Norvane connection from 192.0.2.8");
    });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    const auto handed = std::chrono::steady_clock::now();
    claim.continueAs(ScannerUser::ButtonJob, "the button job Scan on test:0");
    EXPECT_FALSE(waiting.get());
    EXPECT_LT(std::chrono::steady_clock::now() - handed, 5s);
    EXPECT_TRUE(claim.inUse());
    EXPECT_EQ(claim.holder(), ScannerUser::ButtonJob);
    EXPECT_FALSE(claim.take(ScannerUser::PageJob, "page job 5e1c"));
    claim.release();
    EXPECT_FALSE(claim.inUse());
    // Only a probe is handed on: a job's hold stays the job's.
    ASSERT_TRUE(claim.take(ScannerUser::PageJob, "page job 5e1c"));
    claim.continueAs(ScannerUser::ButtonJob, "the button job Scan on test:0");
    EXPECT_EQ(claim.holder(), ScannerUser::PageJob);
    claim.release();
    setTraceOn(false);
    EXPECT_NE(standardError.text().find(program + ": trace: scanner claim: a button poll of "
                                                  "test:0 goes on as the button job Scan on "
                                                  "test:0\n"),
              std::string::npos)
        << standardError.text();
}

}  // namespace
}  // namespace norvane::server
