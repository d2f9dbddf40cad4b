/*
 * Checks that a device UUID depends on both the device name and the host name and repeats for the
 * same pair.
 */
#include "server/scanning/device_uuid.h"

#include <gtest/gtest.h>

#include <string>

namespace norvane::server::scanning {
namespace {

TEST(DeviceUuidTest, UuidIsNameBasedAndStable) {
    const std::string uuid = deviceUuid("test:0", "scanhost");
    EXPECT_EQ(uuid, deviceUuid("test:0", "scanhost"));
    EXPECT_NE(uuid, deviceUuid("test:1", "scanhost"));
    EXPECT_NE(uuid, deviceUuid("test:0", "otherhost"));
    ASSERT_EQ(uuid.size(), 36U);
    // In the 8-4-4-4-12 layout, index 14 opens the third group.
    EXPECT_EQ(uuid[14], '5') << "version 5";
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << "RFC 4122 variant";
}

}  // namespace
}  // namespace norvane::server::scanning
