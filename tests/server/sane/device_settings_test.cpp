#include "server/sane/device_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/imaging/pix_ptr.h"
#include "server/sane/sane_scanner.h"
#include "server/settings/settings_file.h"

// The administrator's sane. settings held to the options of SANE's own `test` backend (the
// SANE_CONFIG_DIR of the test environment): test:0 and test:1.
namespace norvane::server {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kPath = "/etc/norvane/norvane-server.conf";

std::shared_ptr<const settings::ScannerBook> bookOf(const std::string& text) {
    return std::make_shared<const settings::ScannerBook>(settings::parseSettings(text, kPath));
}

// Each kind of value a device does not take, on an option that shows and on one that does not
// show now, named with its line; values that fit pass, whatever their letter case.
TEST(DeviceSettingsTest, ValuesTheDeviceDoesNotTakeAreMisfitsWithTheirLine) {
    struct Case {
        const char* setting;
        const char* misfit;  // empty: it fits
    };
    const Case cases[] = {
        {"sane.page-height = 355.6", "test:0 has no option page-height"},
        {"sane.ppl-loss = 500", "ppl-loss of test:0 takes a whole number from 0 to 128"},
        {"sane.ppl-loss = 1.5", "ppl-loss of test:0 takes a whole number from 0 to 128"},
        {"sane.ppl-loss = many", "ppl-loss of test:0 takes a whole number from 0 to 128"},
        {"sane.depth = 12", "depth of test:0 takes a whole number of 1, 8, 16"},
        {"sane.test-picture = Stripes",
         "test-picture of test:0 takes one of: Solid black, Solid white, Color pattern, Grid"},
        {"sane.hand-scanner = maybe", "hand-scanner of test:0 takes yes or no"},
        {"sane.print-options = yes", "print-options of test:0 holds no value"},
        // Shown only while read-delay is on: checked all the same.
        {"sane.read-delay-duration = 5",
         "read-delay-duration of test:0 takes a whole number from 1000 to 200000"},
        {"sane.ppl-loss = 0", ""},
        {"sane.test-picture = solid WHITE", ""},
        {"sane.hand-scanner = no", ""},
        {"sane.read-delay-duration = 2000", ""},
    };
    for (const Case& testCase : cases) {
        SaneScanner scanner(nullptr, bookOf("[scanner test:0]\n" + std::string(testCase.setting)));
        scanner.applyConnectionPresets();
        const auto misfits = scanner.settingsMisfits("test:0");
        ASSERT_TRUE(misfits.has_value()) << testCase.setting;
        if (*testCase.misfit == '\0') {
            EXPECT_THAT(*misfits, IsEmpty()) << testCase.setting;
        } else {
            EXPECT_THAT(*misfits,
                        ElementsAre(HasSubstr(std::string(kPath) + ":2: " + testCase.setting +
                                              ": " + testCase.misfit)));
        }
        // Another device is not held to them.
        EXPECT_THAT(scanner.settingsMisfits("test:1").value_or(std::vector<std::string>{"?"}),
                    IsEmpty());
    }
}

// The device's mode and picture as the settings say, whatever the job asked for: the job asks for
// colour, and gets the administrator's white gray page; the other device scans as asked.
TEST(DeviceSettingsTest, TheAdministratorsValuesHoldOverTheJobs) {
    SaneScanner scanner(nullptr, bookOf("[scanner test:0]\n"
                                        "sane.mode = Gray\n"
                                        "sane.test-picture = Solid white\n"));
    const auto scan = [&scanner](const std::string& device) {
        scanner.applyConnectionPresets();
        EXPECT_TRUE(scanner.openSource(device));
        scanner.setPixelType(kPixelRgb);
        scanner.setResolution(25);
        scanner.setScanArea(0, 0, 1, 1);
        // A job may set the same option itself: the administrator's value is set after it.
        EXPECT_TRUE(scanner.setDeviceOption("test-picture", "Solid black"));
        const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                           ("norvane-held-" + std::to_string(::getpid()) + ".png");
        EXPECT_TRUE(scanner.acquireToImageFile(file));
        scanner.closeSource();
        PixPtr page(pixRead(file.c_str()));
        std::filesystem::remove(file);
        return page;
    };
    const PixPtr held = scan("test:0");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(pixGetDepth(held.get()), 8);
    l_uint32 value = 0;
    pixGetPixel(held.get(), 10, 10, &value);
    EXPECT_EQ(value, 255U);
    const PixPtr asked = scan("test:1");
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(pixGetDepth(asked.get()), 32);
}

// Files of a job's page stage: counts the files it was asked to wrap.
class CountingStage : public PageStage {
  public:
    std::unique_ptr<ImageEncoder> wrap(std::unique_ptr<ImageEncoder> encoder,
                                       ImageFormat) const override {
        ++wrapped;
        return encoder;
    }
    mutable int wrapped = 0;
};

// The open device's document settings are its own (defaults at the top overlaid by its section),
// and a page stage serves the files of the job that set it, not the next user's.
TEST(DeviceSettingsTest, DocumentSettingsAndThePageStageAreTheOpenDevicesAndJobs) {
    SaneScanner scanner(nullptr, bookOf("searchable = yes\n"
                                        "[scanner test:1]\n"
                                        "searchable = no\n"
                                        "straighten = yes\n"));
    scanner.applyConnectionPresets();
    EXPECT_EQ(scanner.documentSettings(), settings::DocumentSettings{});
    ASSERT_TRUE(scanner.openSource("test:0"));
    EXPECT_EQ(scanner.documentSettings().searchable, true);
    EXPECT_EQ(scanner.documentSettings().straighten, std::nullopt);
    ASSERT_TRUE(scanner.openSource("test:1"));
    EXPECT_EQ(scanner.documentSettings().searchable, false);
    EXPECT_EQ(scanner.documentSettings().straighten, true);

    const auto stage = std::make_shared<CountingStage>();
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("norvane-staged-" + std::to_string(::getpid()) + ".png");
    const auto scan = [&] {
        scanner.setResolution(25);
        scanner.setScanArea(0, 0, 1, 1);
        EXPECT_TRUE(scanner.acquireToImageFile(file));
    };
    scanner.setPageStage(stage);
    scan();
    EXPECT_EQ(stage->wrapped, 1);
    scanner.applyConnectionPresets();
    scan();
    scanner.setPageStage(stage);
    scanner.teardown();
    scanner.applyConnectionPresets();
    ASSERT_TRUE(scanner.openSource("test:1"));
    scan();
    EXPECT_EQ(stage->wrapped, 1);
    std::filesystem::remove(file);
}

// A device that its settings do not fit is not served: every open is refused, and reported once.
TEST(DeviceSettingsTest, ADeviceTheSettingsDoNotFitIsNotOpenedAndReportedOnce) {
    std::vector<std::string> reports;
    SaneScanner scanner([&reports](const std::string& text) { reports.push_back(text); },
                        bookOf("[scanner Noname frontend-tester]\nsane.page-height = 355.6\n"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        scanner.applyConnectionPresets();
        EXPECT_FALSE(scanner.openSource("test:0"));
        EXPECT_TRUE(scanner.errorPending());
        EXPECT_EQ(scanner.state(), kStateSourceManagerOpen);
    }
    EXPECT_THAT(reports, ElementsAre(AllOf(HasSubstr("test:0 is not served"),
                                           HasSubstr(std::string(kPath) + ":2: "))));
}

}  // namespace
}  // namespace norvane::server
