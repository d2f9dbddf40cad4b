#include "server/escl/escl_announcement.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace norvane::server::escl {
namespace {

std::string txtOf(const EsclAnnouncement& announcement, const std::string& key) {
    for (const auto& [name, value] : announcement.txt) {
        if (name == key) {
            return value;
        }
    }
    return "(none)";
}

// The service is named as clients show a scanner: the administrator's title where there is one,
// else "Norvane" and the maker and model; `note`, which clients show as the location, is the
// administrator's location; `ty` stays the maker and model either way.
TEST(EsclAnnouncementTest, TitleNamesTheServiceAndLocationIsItsNote) {
    scanning::ServedDevice device;
    device.name = "test:0";
    device.title = "Noname frontend-tester";
    device.basePath = "/eSCL";
    device.uuid = "uuid";
    device.description.vendor = "Noname";
    device.description.model = "frontend-tester";
    device.port = 8911;

    const EsclAnnouncement plain = esclAnnouncements({device}, 8910, "host.local", false).at(0);
    EXPECT_EQ(plain.serviceName, "Norvane Noname frontend-tester");
    EXPECT_EQ(txtOf(plain, "note"), "");

    device.chosenTitle = "Front desk";
    device.location = "Reception, ground floor";
    const auto chosen = esclAnnouncements({device}, 8910, "host.local", true);
    ASSERT_EQ(chosen.size(), 2U);
    for (const EsclAnnouncement& announcement : chosen) {
        EXPECT_EQ(announcement.serviceName, "Front desk");
        EXPECT_EQ(txtOf(announcement, "note"), "Reception, ground floor");
        EXPECT_EQ(txtOf(announcement, "ty"), "Noname frontend-tester");
    }
}

}  // namespace
}  // namespace norvane::server::escl
