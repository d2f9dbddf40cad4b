// The running server on devices shaped like real ones (the scriptable SANE backend's profiles):
// the Norvane connection's scan jobs and the eSCL endpoint give the device's picture, eSCL shows
// vendor and model, and a failing feeder ends its jobs cleanly with the next job served.

#include <gtest/gtest.h>
#include <httplib.h>
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/tcp_stream.h"
#include "common/wire.h"
#include "common/wire_error.h"
#include "tests/eventually.h"
#include "tests/fakes/fake_sane_backend.h"
#include "tests/fakes/fake_sane_picture.h"
#include "tests/free_port.h"
#include "tests/server/e2e/server_process.h"
#include "tests/server/scanjob/scan_job_client.h"

namespace norvane::testing {
namespace {

namespace fs = std::filesystem;
using server::PixPtr;

struct Profile {
    const char* name;
    const char* saneName;
    const char* title;  // what eSCL clients show
    std::int32_t dpi;   // one the device offers
    const char* esclSource;
};

const Profile kProfiles[] = {
    {"three-pass-colour", "fakescan:libusb:001:004", "Fakevendor Triple 300", 50, "Platen"},
    {"sixteen-bit-padded-lines", "fakescan:libusb:002:007", "Fakevendor Deep 4800", 75, "Platen"},
    {"feeder-with-duplex-switch", "fakescan:libusb:003:002", "Fakevendor Switch 2000", 50,
     "Platen"},
    {"sheet-feeder-unknown-height", "fakescan:libusb:001:009", "Fakevendor Sheet 60", 75, "Feeder"},
    {"vendor-mode-names", "fakescan:bus1;dev3", "Fakevendor Names 7", 100, "Platen"},
    {"pixel-geometry", "fakescan:usb:0bda:5401", "Fakevendor Pixel Cam", 50, "Platen"},
};

class DeviceProfilesEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "norvane-profiles-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        received_ = pattern;
    }
    void TearDown() override { fs::remove_all(received_); }

    PixPtr asImage(const std::string& bytes, const std::string& name) {
        const fs::path path = received_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return PixPtr(pixRead(path.c_str()));
    }

    // Job files the server left: anything in its job folder, and any in TEMP itself.
    static std::vector<std::string> jobFilesLeft(const ServerProcess& server) {
        std::vector<std::string> names;
        for (const fs::path& folder : {server.jobFolder(), server.tempFolder()}) {
            if (!fs::is_directory(folder)) {
                continue;
            }
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                if (folder == server.jobFolder() || name.starts_with("temp.")) {
                    names.push_back(name);
                }
            }
        }
        return names;
    }

    fs::path received_;
};

// The endpoint offers a device once it has looked at its options.
std::string capabilities(httplib::Client& http) {
    std::string document;
    eventually(
        [&] {
            const auto reply = http.Get("/eSCL/ScannerCapabilities");
            if (reply && reply->status == 200) {
                document = reply->body;
            }
            return !document.empty();
        },
        std::chrono::seconds(20));
    return document;
}

std::string esclScan(httplib::Client& http, const Profile& profile) {
    const std::string settings =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<scan:ScanSettings xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
        "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"><pwg:Version>2.63</pwg:Version>"
        "<pwg:ScanRegions><pwg:ScanRegion><pwg:Height>300</pwg:Height><pwg:Width>300</pwg:Width>"
        "<pwg:XOffset>0</pwg:XOffset><pwg:YOffset>0</pwg:YOffset></pwg:ScanRegion>"
        "</pwg:ScanRegions><pwg:InputSource>" +
        std::string(profile.esclSource) +
        "</pwg:InputSource><scan:ColorMode>RGB24</scan:ColorMode><scan:XResolution>" +
        std::to_string(profile.dpi) + "</scan:XResolution><scan:YResolution>" +
        std::to_string(profile.dpi) +
        "</scan:YResolution><pwg:DocumentFormat>image/png</pwg:DocumentFormat>"
        "</scan:ScanSettings>";
    const auto job = http.Post("/eSCL/ScanJobs", settings, "text/xml");
    if (!job || job->status != 201) {
        return {};
    }
    std::string location = job->get_header_value("Location");
    location = location.substr(location.find("/eSCL"));
    const auto page = http.Get(location + "/NextDocument");
    return page && page->status == 200 ? page->body : std::string();
}

// Every path of the running server, on every profile that scans: a single image over the Norvane
// connection in gray and colour (under SANE's own device name), and a colour page over eSCL, whose
// capabilities name vendor and model.
TEST_F(DeviceProfilesEndToEnd, EachProfileScansItsPictureOverBothProtocols) {
    for (const Profile& profile : kProfiles) {
        SCOPED_TRACE(profile.name);
        FakeSaneBackend backend(fakeSaneProfile(profile.name));
        const std::uint16_t esclPort = freeLoopbackPort();
        ServerProcess server({}, {"--escl-port", std::to_string(esclPort)});
        for (const std::int32_t pixelType : {server::kPixelGray, server::kPixelRgb}) {
            protocol::ScanJobHeader header =
                scanJobHeader("PNG", protocol::kSingleImage, profile.saneName);
            header.resolution = profile.dpi;
            header.pixelType = pixelType;
            const auto stream = server.connect();
            WireChannel wire(*stream);
            wire.writeLine("Norvane");
            protocol::writeScanJobHeader(wire, header);
            const auto file = readFileTransfer(wire);
            ASSERT_TRUE(file.has_value()) << server.standardError();
            EXPECT_TRUE(showsFakePicture(asImage(*file, "job.png").get(), pixelType));
            // The server removes the job's file after sending it, then closes the connection.
            EXPECT_THROW(wire.readRawText(1), PeerClosedError);
        }
        EXPECT_TRUE(jobFilesLeft(server).empty());

        httplib::Client http("127.0.0.1", esclPort);
        const std::string document = capabilities(http);
        EXPECT_NE(document.find(std::string("<pwg:MakeAndModel>") + profile.title + "<"),
                  std::string::npos)
            << document;
        const std::string page = esclScan(http, profile);
        ASSERT_FALSE(page.empty()) << server.standardError();
        const PixPtr pix = asImage(page, "escl.png");
        ASSERT_NE(pix, nullptr);
        EXPECT_EQ(pixGetWidth(pix.get()), profile.dpi);
        EXPECT_TRUE(showsFakePicture(pix.get(), server::kPixelRgb));
    }
}

// A feeder that reports an open cover, a jam, an I/O error and no memory: each job ends the usual
// way (pages so far, then the end marker), leaves no job file, and the next job is served until
// one gets every sheet of the tray.
TEST_F(DeviceProfilesEndToEnd, AFailingFeederEndsEachJobCleanlyAndTheNextIsServed) {
    FakeSaneBackend backend(fakeSaneProfile("failing-feeder"));
    ServerProcess server;
    std::vector<int> pagesPerJob;
    while (pagesPerJob.size() < 8 && (pagesPerJob.empty() || pagesPerJob.back() < 8)) {
        protocol::ScanJobHeader header =
            scanJobHeader("PNG", protocol::kFeederImages, "fakescan:libusb:004:011");
        header.resolution = 50;
        header.pixelType = server::kPixelGray;
        const auto stream = server.connect();
        WireChannel wire(*stream);
        wire.writeLine("Norvane");
        protocol::writeScanJobHeader(wire, header);
        int pages = 0;
        while (wire.readInteger() == 1) {
            EXPECT_EQ(wire.readInteger(), pages + 1);
            const auto file = readFileTransfer(wire);
            ASSERT_TRUE(file.has_value());
            EXPECT_TRUE(showsFakePicture(asImage(*file, "page.png").get(), server::kPixelGray));
            ++pages;
        }
        pagesPerJob.push_back(pages);
        EXPECT_TRUE(jobFilesLeft(server).empty());
    }
    EXPECT_EQ(pagesPerJob.back(), 8) << ::testing::PrintToString(pagesPerJob);
    EXPECT_GE(pagesPerJob.size(), 4U) << "each failure ends a job";
}

}  // namespace
}  // namespace norvane::testing
