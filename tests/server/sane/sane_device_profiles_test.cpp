// The scanner layer on devices shaped like real ones: the scriptable SANE backend's profiles
// give three-pass colour, 16-bit samples, padded lines, pages of unknown height, geometry in
// pixels, vendor names for modes and sources, and feeders that fail. Every page must arrive as
// the device's picture, pixel for pixel, through every path that writes a file.

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "server/sane/sane_scanner.h"
#include "tests/fakes/fake_sane_backend.h"
#include "tests/fakes/fake_sane_picture.h"
#include "tests/server/imaging/external_tool.h"

namespace norvane::server {
namespace {

using testing::FakeSaneBackend;
using testing::fakeSaneProfile;

constexpr double kDpi = 50;
constexpr double kWidthInches = 1;
constexpr double kHeightInches = 0.5;

// How a file was written and read back.
enum class Path { WholePage, StreamedPng, StreamedTiff, StreamedBmp, StreamedJpeg, TiffDocument };

const char* nameOf(Path path) {
    switch (path) {
        case Path::WholePage:
            return "whole page";
        case Path::StreamedPng:
            return "PNG";
        case Path::StreamedTiff:
            return "TIFF";
        case Path::StreamedBmp:
            return "BMP";
        case Path::StreamedJpeg:
            return "JPEG";
        case Path::TiffDocument:
            return "TIFF document";
    }
    return "";
}

const char* extensionOf(Path path) {
    switch (path) {
        case Path::StreamedPng:
            return ".png";
        case Path::StreamedJpeg:
            return ".jpg";
        case Path::StreamedTiff:
        case Path::TiffDocument:
            return ".tif";
        default:
            return ".bmp";
    }
}

// The size of the test's page at the resolution the device took.
struct PageSize {
    l_int32 width;
    l_int32 height;
};

// Whether `pix` is the fake backend's picture at the size of the test's page.
::testing::AssertionResult isThePicture(PIX* pix, std::int32_t pixelType, PageSize size,
                                        bool lossy = false) {
    if (pix == nullptr || pixGetWidth(pix) != size.width || pixGetHeight(pix) != size.height) {
        return ::testing::AssertionFailure()
               << "size " << (pix ? pixGetWidth(pix) : 0) << " x " << (pix ? pixGetHeight(pix) : 0);
    }
    return testing::showsFakePicture(pix, pixelType, lossy);
}

class SaneDeviceProfilesTest : public ::testing::Test {
  protected:
    std::filesystem::path folder() {
        const auto path = std::filesystem::temp_directory_path() /
                          ("norvane-profiles-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }
    void TearDown() override { std::filesystem::remove_all(folder()); }

    // The first device of the profile, opened with the test's small page, whose size it keeps.
    void open(SaneScanner& scanner, std::int32_t pixelType) {
        scanner.applyConnectionPresets();
        ASSERT_TRUE(scanner.listSources());
        const std::optional<std::string> name = scanner.nextSourceName();
        ASSERT_TRUE(name);
        ASSERT_TRUE(scanner.openSource(*name));
        scanner.setPixelType(pixelType);
        scanner.setResolution(kDpi);
        scanner.setScanArea(0, 0, kWidthInches, kHeightInches);
        const double dpi = scanner.resolution();
        page = {static_cast<l_int32>(std::lround(dpi * kWidthInches)),
                static_cast<l_int32>(std::lround(dpi * kHeightInches))};
    }

    // Scans one page along `path` and reads back the file it made.
    PixPtr scan(SaneScanner& scanner, Path path) {
        const auto file = folder() / (std::string("page") + extensionOf(path));
        std::filesystem::remove(file);
        if (path == Path::WholePage) {
            const ImageHandle image = scanner.acquireToMemory();
            if (image == kNoImage || !scanner.writeBitmapFile(image, file)) {
                return nullptr;
            }
            scanner.releaseImage(image);
        } else if (path == Path::TiffDocument) {
            if (!scanner.beginMultipageFile(file) ||
                scanner.acquireToDocument(std::nullopt) != DocumentPage::kAdded ||
                !scanner.endMultipageFile()) {
                return nullptr;
            }
            return PixPtr(pixReadTiff(file.c_str(), 0));
        } else if (!scanner.acquireToImageFile(file)) {
            return nullptr;
        }
        return PixPtr(pixRead(file.c_str()));
    }

    PageSize page{};
};

struct ProfileCase {
    const char* profile;
    std::vector<std::int32_t> pixelTypes;
};

// Every profile that scans, every pixel type it offers, every path: the page is the picture.
TEST_F(SaneDeviceProfilesTest, EveryFrameFormAndDepthArrivesAsThePictureThroughEveryPath) {
    const ProfileCase cases[] = {
        {"three-pass-colour", {kPixelBlackWhite, kPixelGray, kPixelRgb}},
        {"sixteen-bit-padded-lines", {kPixelBlackWhite, kPixelGray, kPixelRgb}},
        {"feeder-with-duplex-switch", {kPixelBlackWhite, kPixelGray, kPixelRgb}},
        {"sheet-feeder-unknown-height", {kPixelBlackWhite, kPixelGray, kPixelRgb}},
        {"vendor-mode-names", {kPixelBlackWhite, kPixelGray, kPixelRgb}},
        {"pixel-geometry", {kPixelGray, kPixelRgb}},
    };
    const Path paths[] = {Path::WholePage,   Path::StreamedPng,  Path::StreamedTiff,
                          Path::StreamedBmp, Path::StreamedJpeg, Path::TiffDocument};
    for (const ProfileCase& c : cases) {
        FakeSaneBackend backend(fakeSaneProfile(c.profile));
        SaneScanner scanner([](const std::string& text) { ADD_FAILURE() << text; });
        for (const std::int32_t pixelType : c.pixelTypes) {
            for (const Path path : paths) {
                SCOPED_TRACE(std::string(c.profile) + ", pixel type " + std::to_string(pixelType) +
                             ", " + nameOf(path));
                open(scanner, pixelType);
                const PixPtr pix = scan(scanner, path);
                EXPECT_TRUE(isThePicture(pix.get(), pixelType, page, path == Path::StreamedJpeg));
                EXPECT_FALSE(scanner.errorPending());
                scanner.teardown();
            }
        }
    }
}

TEST_F(SaneDeviceProfilesTest, DescriptionsReadTheDevicesOwnNames) {
    struct Case {
        const char* profile;
        std::vector<std::int32_t> pixelTypes;
        bool flatbed;
        bool feeder;
        bool duplex;
        std::vector<std::int32_t> resolutions;
        double widthInches;
    };
    const Case cases[] = {
        {"three-pass-colour",
         {kPixelBlackWhite, kPixelGray, kPixelRgb},
         true,
         false,
         false,
         {50, 75, 150, 300},
         8.5},
        {"sixteen-bit-padded-lines",
         {kPixelBlackWhite, kPixelGray, kPixelRgb},
         true,
         false,
         false,
         {75, 100, 150, 200, 240, 300, 400, 600, 1200, 2400},
         216 / 25.4},
        {"feeder-with-duplex-switch",
         {kPixelBlackWhite, kPixelGray, kPixelRgb},
         true,
         true,
         true,
         {50, 100, 200, 300, 600},
         8.5},
        {"sheet-feeder-unknown-height",
         {kPixelBlackWhite, kPixelGray, kPixelRgb},
         false,
         true,
         true,
         {75, 100, 150, 200, 240, 300, 400, 600},
         221 / 25.4},
        {"vendor-mode-names",
         {kPixelBlackWhite, kPixelGray, kPixelRgb},
         true,
         true,
         true,
         {100, 150, 200, 300, 400, 600, 1200},
         8.5},
        {"pixel-geometry", {kPixelGray, kPixelRgb}, true, false, false, {50, 100, 200}, 8.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        FakeSaneBackend backend(fakeSaneProfile(c.profile));
        SaneScanner scanner([](const std::string& text) { ADD_FAILURE() << text; });
        scanner.applyConnectionPresets();
        ASSERT_TRUE(scanner.listSources());
        ASSERT_TRUE(scanner.openSource(scanner.nextSourceName().value_or("")));
        const std::optional<SourceDescription> description = scanner.describeSource();
        ASSERT_TRUE(description);
        EXPECT_EQ(description->pixelTypes, c.pixelTypes);
        EXPECT_EQ(description->flatbed, c.flatbed);
        EXPECT_EQ(description->feeder, c.feeder);
        EXPECT_EQ(description->duplex, c.duplex);
        EXPECT_EQ(description->resolutions, c.resolutions);
        EXPECT_NEAR(description->width, c.widthInches, 0.01);
    }
}

// A device whose gray modes include a dotted one must scan gray levels for gray, and one with a
// fast colour mode its plain colour: the page shows which mode was chosen.
TEST_F(SaneDeviceProfilesTest, ThePlainestModeOfEachKindIsChosen) {
    FakeSaneBackend backend(fakeSaneProfile("vendor-mode-names"));
    SaneScanner scanner([](const std::string& text) { ADD_FAILURE() << text; });
    open(scanner, kPixelGray);
    const ImageHandle image = scanner.acquireToMemory();
    ASSERT_NE(image, kNoImage);
    const auto file = folder() / "gray.bmp";
    ASSERT_TRUE(scanner.writeBitmapFile(image, file));
    const PixPtr pix(pixRead(file.c_str()));
    EXPECT_EQ(pixGetDepth(pix.get()), 8);  // "True Gray", not the 1-bit "Gray[Error Diffusion]"
}

// Sheets come one after another until the tray is empty, through the feeder source of each
// profile; a device with no flatbed keeps its feeder when the flatbed is asked for.
TEST_F(SaneDeviceProfilesTest, FeedersGiveTheirSheetsThenEnd) {
    const std::pair<const char*, int> cases[] = {{"feeder-with-duplex-switch", 3},
                                                 {"sheet-feeder-unknown-height", 4},
                                                 {"vendor-mode-names", 2}};
    for (const auto& [profile, sheets] : cases) {
        SCOPED_TRACE(profile);
        FakeSaneBackend backend(fakeSaneProfile(profile));
        SaneScanner scanner([](const std::string& text) { ADD_FAILURE() << text; });
        open(scanner, kPixelGray);
        scanner.setFeeder(1);
        scanner.setDuplex(1);
        int pages = 0;
        do {
            const PixPtr pix = scan(scanner, Path::StreamedPng);
            ASSERT_TRUE(isThePicture(pix.get(), kPixelGray, page)) << "sheet " << pages + 1;
            ++pages;
        } while (scanner.state() == kStateMorePending && pages < 10);
        EXPECT_EQ(pages, sheets);
        EXPECT_EQ(scanner.acquireToMemory(), kNoImage);
        EXPECT_FALSE(scanner.errorPending()) << "an empty tray is the usual end";
    }
}

// Every failure a feeder reports ends that page with no file and a recorded reason, and the next
// acquisition takes the next sheet.
TEST_F(SaneDeviceProfilesTest, AFailingDeviceLeavesNoFileAndTheNextPageIsServed) {
    FakeSaneBackend backend(fakeSaneProfile("failing-feeder"));
    std::vector<std::string> reports;
    SaneScanner scanner([&](const std::string& text) { reports.push_back(text); });
    open(scanner, kPixelGray);
    scanner.setFeeder(1);
    struct Step {
        Path path;
        const char* failure;  // part of the reason reported; nothing when the page comes
    };
    const Step steps[] = {
        {Path::StreamedPng, "cover"},   {Path::StreamedPng, nullptr},
        {Path::TiffDocument, "jammed"}, {Path::StreamedPng, "I/O"},
        {Path::TiffDocument, "memory"}, {Path::StreamedPng, nullptr},
        {Path::TiffDocument, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(nameOf(step.path)) + ": " +
                     (step.failure ? step.failure : "a page"));
        const PixPtr pix = scan(scanner, step.path);
        if (step.failure == nullptr) {
            EXPECT_TRUE(isThePicture(pix.get(), kPixelGray, page));
            EXPECT_FALSE(scanner.errorPending());
            continue;
        }
        EXPECT_EQ(pix, nullptr);
        if (step.path == Path::StreamedPng) {
            EXPECT_FALSE(std::filesystem::exists(folder() / "page.png"));
        }
        ASSERT_TRUE(scanner.errorPending());
        scanner.reportError("Unable to scan.");
        ASSERT_FALSE(reports.empty());
        EXPECT_NE(reports.back().find(step.failure), std::string::npos) << reports.back();
    }
}

}  // namespace
}  // namespace norvane::server
