#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/wire.h"
#include "common/wire_error.h"
#include "tests/eventually.h"
#include "tests/free_port.h"
#include "tests/server/e2e/server_process.h"
#include "tests/server/imaging/external_tool.h"

namespace norvane::testing {
namespace {

namespace fs = std::filesystem;

// The eSCL endpoint driven by a client nobody here wrote: scanimage through SANE's airscan
// backend, set up in a private configuration that names the server on loopback and looks for
// nothing else on the network. The server scans with SANE's test backend showing its colour
// pattern, so that every pixel depends on where it lies on the surface.

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A binary PNM file (P5 gray or P6 colour, 8 bits) as scanimage writes it.
struct Pnm {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::string pixels;
    std::string row(int y, int columns) const {
        return pixels.substr(static_cast<std::size_t>(y) * width * channels,
                             static_cast<std::size_t>(columns) * channels);
    }
};

Pnm readPnm(const fs::path& path) {
    const std::string file = readFile(path);
    Pnm image;
    std::size_t at = 0;
    std::vector<std::string> fields;
    while (fields.size() < 4 && at < file.size()) {
        if (file[at] == '#') {
            at = file.find('\n', at) + 1;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(file[at]))) {
            ++at;
            continue;
        }
        const std::size_t end = file.find_first_of(" \t\r\n", at);
        fields.push_back(file.substr(at, end - at));
        at = end;
    }
    if (fields.size() < 4) {
        return image;
    }
    image.channels = fields[0] == "P6" ? 3 : 1;
    image.width = std::stoi(fields[1]);
    image.height = std::stoi(fields[2]);
    image.pixels = file.substr(at + 1);
    return image;
}

// Whether the endpoint comes to offer a device, which it does once it has looked at its options.
bool offersDevice(httplib::Client& http) {
    return eventually([&] {
        const auto reply = http.Get("/eSCL/ScannerCapabilities");
        return reply && reply->status == 200;
    });
}

class EsclEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (runCommand("command -v scanimage").exitCode != 0 ||
            (!fs::exists("/usr/lib/x86_64-linux-gnu/sane/libsane-airscan.so.1") &&
             runCommand("ls /usr/lib/*/sane/libsane-airscan.so*").exitCode != 0)) {
            GTEST_SKIP() << "scanimage or SANE's airscan backend (package sane-airscan) is missing";
        }
        root_ = fs::temp_directory_path() /
                ("norvane-escl-e2e-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "device");
        fs::create_directories(root_ / "client");
        writeFile(root_ / "device" / "dll.conf", "test\n");
        writeFile(root_ / "device" / "test.conf", "test-picture \"Color pattern\"\n");
        esclPort_ = freeLoopbackPort();
        writeFile(root_ / "client" / "dll.conf", "airscan\n");
        writeFile(root_ / "client" / "airscan.conf",
                  "[devices]\n\"norvane\" = http://127.0.0.1:" + std::to_string(esclPort_) +
                      "/eSCL, eSCL\n[options]\ndiscovery = disable\n"
                      // The backend's own log of each request, shown when a case fails.
                      "[debug]\nenable = true\n");
        // SANE's own escl backend opens the server by its address; its search on the network
        // goes through the system bus to avahi, which it is kept from.
        fs::create_directories(root_ / "escl-client");
        writeFile(root_ / "escl-client" / "dll.conf", "escl\n");
        // Without a configuration file the backend crashes when it opens a device.
        writeFile(root_ / "escl-client" / "escl.conf",
                  "device http://127.0.0.1:" + std::to_string(esclPort_) + " norvane\n");
        ::setenv("SANE_CONFIG_DIR", (root_ / "device").c_str(), 1);
        server_ = std::make_unique<ServerProcess>(
            ServerProcess::Options{.logEnabled = true},
            std::vector<std::string>{"--escl-port", std::to_string(esclPort_)});
        awaitDevice();
    }

    void TearDown() override {
        if (server_) {
            EXPECT_EQ(server_->stop(), 0);
        }
        fs::remove_all(root_);
    }

    // The endpoint offers a device once it has looked at its options.
    void awaitDevice() {
        httplib::Client http("127.0.0.1", esclPort_);
        ASSERT_TRUE(offersDevice(http)) << "the eSCL endpoint offered no device";
    }

    // The eSCL client runs under `timeout`: a hung client (the airscan backend can hang in
    // sane_close when a server answers its last requests faster than it takes up its own cancel)
    // must fail the test instead of holding it until CTest's limit. scanimage takes the first
    // TERM as a request to stop the scanner, which a hung backend never does: KILL follows.
    // With a `log`, what the client says (its backend's log of each request among it) also goes
    // there as it says it.
    ToolResult scanThroughEscl(const std::string& options, const fs::path& output,
                               const fs::path& log = {}) {
        const std::string command =
            "SANE_CONFIG_DIR='" + (root_ / "client").string() +
            "' timeout -k 10 120 scanimage -d airscan:e0:norvane --format=pnm " + options +
            " -o '" + output.string() + "'";
        if (log.empty()) {
            return runCommand(command);
        }
        const std::string logFile = "'" + log.string() + "'";
        return runCommand("{ " + command + "; } >" + logFile + " 2>&1; status=$?; cat " + logFile +
                          "; exit $status");
    }

    // The same through SANE's escl backend; empty when the backend is missing.
    std::optional<ToolResult> scanThroughEsclBackend(const std::string& options,
                                                     const fs::path& output) {
        if (runCommand("ls /usr/lib/*/sane/libsane-escl.so*").exitCode != 0) {
            return std::nullopt;
        }
        return runCommand(esclBackendCommand() + " --format=pnm " + options + " -o '" +
                          output.string() + "'");
    }
    std::string esclBackendCommand() const {
        return "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent SANE_CONFIG_DIR='" +
               (root_ / "escl-client").string() +
               "' timeout -k 10 120 scanimage -d escl:http://127.0.0.1:" +
               std::to_string(esclPort_);
    }

    ToolResult scanLocally(const std::string& options, const fs::path& output) {
        return runCommand("SANE_CONFIG_DIR='" + (root_ / "device").string() +
                          "' scanimage -d test:0 --format=pnm " + options + " -o '" +
                          output.string() + "'");
    }

    fs::path root_;
    std::uint16_t esclPort_ = 0;
    std::unique_ptr<ServerProcess> server_;
};

struct PageCase {
    const char* name;
    const char* options;
    int width;  // what the client expects: the region at the resolution, rounded
    int height;
};

// The test device truncates its pixel counts where the client rounds, so its own page may be a
// pixel narrower or shorter; every pixel it has must be the same through eSCL.
TEST_F(EsclEndToEnd, PagesMatchTheDeviceScannedLocally) {
    const PageCase cases[] = {
        // The client offers the surface as 199.983 mm (2362/300 inch).
        {"colour 75 dpi, whole surface", "--mode Color --resolution 75 -l 0 -t 0 -x 200 -y 200",
         590, 590},
        {"colour 150 dpi, region", "--mode Color --resolution 150 -l 13 -t 7 -x 33 -y 41", 195,
         242},
        {"gray 75 dpi, whole surface", "--mode Gray --resolution 75 -l 0 -t 0 -x 200 -y 200", 590,
         590},
        {"gray 300 dpi, region", "--mode Gray --resolution 300 -l 10 -t 20 -x 50 -y 60", 591, 709},
    };
    for (const PageCase& page : cases) {
        SCOPED_TRACE(page.name);
        const ToolResult escl = scanThroughEscl(page.options, root_ / "escl.pnm");
        ASSERT_EQ(escl.exitCode, 0) << escl.output;
        const ToolResult local = scanLocally(page.options, root_ / "local.pnm");
        ASSERT_EQ(local.exitCode, 0) << local.output;
        const Pnm remote = readPnm(root_ / "escl.pnm");
        const Pnm device = readPnm(root_ / "local.pnm");
        EXPECT_EQ(remote.width, page.width);
        EXPECT_EQ(remote.height, page.height);
        ASSERT_EQ(remote.channels, device.channels);
        ASSERT_GE(remote.width, device.width);
        ASSERT_GE(remote.height, device.height);
        ASSERT_LE(remote.width - device.width, 1);
        ASSERT_LE(remote.height - device.height, 1);
        int differing = 0;
        for (int y = 0; y < device.height; ++y) {
            differing += remote.row(y, device.width) != device.row(y, device.width) ? 1 : 0;
        }
        EXPECT_EQ(differing, 0) << "rows that differ from the local scan";
    }
    const auto log = server_->logEntries();
    const auto jobs = std::count_if(log.begin(), log.end(), [](const std::string& entry) {
        return entry.starts_with("eSCL job ") &&
               entry.find(" on test:0: Platen, ") != std::string::npos;
    });
    EXPECT_EQ(jobs, 4);
}

// The pages through SANE's escl backend, which asks for PDF pages from the platen (JPEG inside),
// and gives gray as colour: each has the size of the local scan, and its pixels differ from
// the local scan's only as much as JPEG's loss. (Its regions are left out: the backend places
// them itself, a few pixels off.)
TEST_F(EsclEndToEnd, PagesThroughTheEsclBackendMatchTheDevice) {
    const PageCase cases[] = {
        {"colour 75 dpi, whole surface", "--mode Color --resolution 75 -l 0 -t 0 -x 200 -y 200", 0,
         0},
        {"gray 150 dpi, whole surface", "--mode Gray --resolution 150 -l 0 -t 0 -x 200 -y 200", 0,
         0},
    };
    for (const PageCase& page : cases) {
        SCOPED_TRACE(page.name);
        const auto escl = scanThroughEsclBackend(page.options, root_ / "escl.pnm");
        if (!escl) {
            GTEST_SKIP() << "SANE's escl backend is missing";
        }
        ASSERT_EQ(escl->exitCode, 0) << escl->output;
        const ToolResult local = scanLocally(page.options, root_ / "local.pnm");
        ASSERT_EQ(local.exitCode, 0) << local.output;
        const Pnm remote = readPnm(root_ / "escl.pnm");
        const Pnm device = readPnm(root_ / "local.pnm");
        ASSERT_GT(device.width, 0);
        EXPECT_LE(std::abs(remote.width - device.width), 1);
        EXPECT_LE(std::abs(remote.height - device.height), 1);
        // JPEG keeps the mean of each 8 x 8 block, not the test pattern's single pixels: so the
        // blocks are compared. The mean difference stays near 2.5; a page a pixel off is over 3.5.
        const int blocksAcross = std::min(remote.width, device.width) / 8;
        const int blocksDown = std::min(remote.height, device.height) / 8;
        double difference = 0;
        for (int by = 0; by < blocksDown; ++by) {
            for (int bx = 0; bx < blocksAcross; ++bx) {
                for (int c = 0; c < 3; ++c) {
                    const auto blockSum = [&](const Pnm& image) {
                        int sum = 0;
                        for (int y = by * 8; y < by * 8 + 8; ++y) {
                            for (int x = bx * 8; x < bx * 8 + 8; ++x) {
                                const std::size_t pixel =
                                    (static_cast<std::size_t>(y) * image.width + x) *
                                    image.channels;
                                sum += static_cast<unsigned char>(
                                    image.pixels[pixel + (image.channels == 3 ? c : 0)]);
                            }
                        }
                        return sum;
                    };
                    difference += std::abs(blockSum(remote) - blockSum(device)) / 64.0;
                }
            }
        }
        EXPECT_LT(difference / (3.0 * blocksAcross * blocksDown), 3.0)
            << "mean difference of the blocks' means";
    }
}

std::string settingsFor(const std::string& format, int dpi, int width, int height) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<scan:ScanSettings xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
           "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"><pwg:Version>2.63</pwg:Version>"
           "<pwg:ScanRegions><pwg:ScanRegion><pwg:ContentRegionUnits>"
           "escl:ThreeHundredthsOfInches</pwg:ContentRegionUnits><pwg:XOffset>30</pwg:XOffset>"
           "<pwg:YOffset>60</pwg:YOffset><pwg:Width>" +
           std::to_string(width) + "</pwg:Width><pwg:Height>" + std::to_string(height) +
           "</pwg:Height></pwg:ScanRegion></pwg:ScanRegions>"
           "<pwg:InputSource>Platen</pwg:InputSource><scan:ColorMode>RGB24</scan:ColorMode>"
           "<pwg:DocumentFormat>" +
           format + "</pwg:DocumentFormat><scan:XResolution>" + std::to_string(dpi) +
           "</scan:XResolution><scan:YResolution>" + std::to_string(dpi) +
           "</scan:YResolution></scan:ScanSettings>";
}

// Every format a client may ask for, at exactly the region's size in pixels (1000 x 1201 in
// 1/300 inch at 150 dpi: 500 x 601 pixels, the half pixel rounded up).
TEST_F(EsclEndToEnd, EachFormatComesAtTheRegionsSize) {
    httplib::Client http("127.0.0.1", esclPort_);
    const struct {
        const char* format;
        const char* magic;
        const char* tool;  // an independent reader of the format
        const char* size;  // what it says about the page's size
    } cases[] = {
        {"image/jpeg", "\xff\xd8\xff", "identify", "JPEG 500x601"},
        {"image/png", "\x89PNG", "identify", "PNG 500x601"},
        // In points: 500 x 601 pixels at 150 dpi.
        {"application/pdf", "%PDF-", "pdfinfo", "240 x 288.48 pts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto created =
            http.Post("/eSCL/ScanJobs", settingsFor(c.format, 150, 1000, 1201), "text/xml");
        ASSERT_TRUE(created);
        ASSERT_EQ(created->status, 201);
        const std::string location = created->get_header_value("Location");
        const std::string job = location.substr(location.find("/eSCL/ScanJobs/"));
        const auto page = http.Get(job + "/NextDocument");
        ASSERT_TRUE(page);
        ASSERT_EQ(page->status, 200);
        EXPECT_EQ(page->get_header_value("Content-Type"), c.format);
        EXPECT_TRUE(page->body.starts_with(c.magic));
        std::ofstream(root_ / "page", std::ios::binary) << page->body;
        if (runCommand(std::string("command -v ") + c.tool).exitCode == 0) {
            const ToolResult reader =
                runCommand(std::string(c.tool) + " '" + (root_ / "page").string() + "'");
            EXPECT_EQ(reader.exitCode, 0) << reader.output;
            EXPECT_NE(reader.output.find(c.size), std::string::npos) << reader.output;
        }
        const auto after = http.Get(job + "/NextDocument");
        ASSERT_TRUE(after);
        EXPECT_EQ(after->status, 404) << "a platen job has one page";
    }
}

// Regions of a pixel or less: each comes at its size rounded, and never under one pixel (where
// the device's own, larger, page would come instead).
TEST_F(EsclEndToEnd, TinyRegionsComeAtTheirRoundedSize) {
    httplib::Client http("127.0.0.1", esclPort_);
    const struct {
        int dpi;
        int threeHundredths;
        const char* size;
    } cases[] = {
        {300, 1, "PNG 1x1"}, {300, 2, "PNG 2x2"}, {75, 1, "PNG 1x1"},
        {75, 2, "PNG 1x1"},  {75, 4, "PNG 1x1"},  {75, 6, "PNG 2x2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.threeHundredths) + "/300 inch at " + std::to_string(c.dpi));
        const auto created = http.Post(
            "/eSCL/ScanJobs", settingsFor("image/png", c.dpi, c.threeHundredths, c.threeHundredths),
            "text/xml");
        ASSERT_TRUE(created);
        ASSERT_EQ(created->status, 201);
        const std::string location = created->get_header_value("Location");
        const auto page =
            http.Get(location.substr(location.find("/eSCL/ScanJobs/")) + "/NextDocument");
        ASSERT_TRUE(page);
        ASSERT_EQ(page->status, 200);
        std::ofstream(root_ / "page.png", std::ios::binary) << page->body;
        const ToolResult reader = runCommand("identify '" + (root_ / "page.png").string() + "'");
        EXPECT_NE(reader.output.find(c.size), std::string::npos) << reader.output;
    }
}

// Feeder batches through both clients, each right after the one before: each ends when the
// feeder is empty with every page, and the status after it tells its job completed with every
// page, not an empty feeder (which would fail the next batch).
TEST_F(EsclEndToEnd, FeederBatchesEndWhenTheFeederIsEmpty) {
    const bool esclBackend = runCommand("ls /usr/lib/*/sane/libsane-escl.so*").exitCode == 0;
    const std::string airscan = "SANE_CONFIG_DIR='" + (root_ / "client").string() +
                                "' timeout -k 10 120 scanimage -d airscan:e0:norvane";
    const struct {
        const char* name;
        std::string client;
        const char* mode;
        int channels;  // the escl backend gives gray as colour
    } batches[] = {
        {"airscan, gray, first", airscan, "Gray", 1},
        {"airscan, gray, second", airscan, "Gray", 1},
        {"escl, gray, first", esclBackendCommand(), "Gray", 3},
        {"escl, gray, second", esclBackendCommand(), "Gray", 3},
        {"escl, colour", esclBackendCommand(), "Color", 3},
    };
    int folderNumber = 0;
    for (const auto& batch : batches) {
        SCOPED_TRACE(batch.name);
        if (!esclBackend && batch.client != airscan) {
            continue;
        }
        const fs::path folder = root_ / ("batch" + std::to_string(++folderNumber));
        fs::create_directories(folder);
        const ToolResult result =
            runCommand("cd '" + folder.string() + "' && " + batch.client + " --source ADF --mode " +
                       batch.mode + " --resolution 75 --format=pnm --batch=page%d.pnm");
        EXPECT_EQ(result.exitCode, 0) << result.output;
        for (int page = 1; page <= 10; ++page) {
            const Pnm image = readPnm(folder / ("page" + std::to_string(page) + ".pnm"));
            EXPECT_EQ(image.channels, batch.channels) << page;
            EXPECT_GT(image.width, 580) << page;
            EXPECT_EQ(image.pixels.size(),
                      static_cast<std::size_t>(image.width) * image.height * image.channels)
                << page;
        }
        EXPECT_FALSE(fs::exists(folder / "page11.pnm"));
        httplib::Client http("127.0.0.1", esclPort_);
        const auto status = http.Get("/eSCL/ScannerStatus");
        ASSERT_TRUE(status);
        EXPECT_NE(status->body.find("<pwg:State>Idle</pwg:State>"), std::string::npos);
        EXPECT_NE(status->body.find("<pwg:JobState>Completed</pwg:JobState>"), std::string::npos)
            << status->body;
        EXPECT_NE(status->body.find("<pwg:ImagesCompleted>10</pwg:ImagesCompleted>"),
                  std::string::npos)
            << status->body;
        EXPECT_EQ(status->body.find("ScannerAdfEmpty"), std::string::npos) << status->body;
    }
}

// The client asks for its job while a Norvane connection holds the scanner: it is turned away,
// which its backend's log tells as it happens, and no scan goes on until the connection ends.
TEST_F(EsclEndToEnd, ClientRetriesWhileANorvaneConnectionHoldsTheScanner) {
    auto norvane = server_->connect();
    WireChannel channel(*norvane);
    channel.writeLine("Norvane Pro");
    ASSERT_TRUE(eventually([&] {
        const auto log = server_->logEntries();
        return std::find(log.begin(), log.end(), "=========== Start execution ===========") !=
               log.end();
    })) << "the Norvane connection was not taken into service";
    const fs::path clientLog = root_ / "client.log";
    auto scan = std::async(std::launch::async, [&] {
        return scanThroughEscl("--mode Gray --resolution 75 -l 0 -t 0 -x 50 -y 50",
                               root_ / "escl.pnm", clientLog);
    });
    const auto turnedAway = [&] {
        return readFile(clientLog).find("/eSCL/ScanJobs: 503") != std::string::npos;
    };
    const auto scanEnded = [&] {
        return scan.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    eventually([&] { return turnedAway() || scanEnded(); }, std::chrono::seconds(60));
    EXPECT_TRUE(turnedAway()) << readFile(clientLog);
    EXPECT_FALSE(scanEnded()) << "the scan went on while the Norvane connection held the scanner";
    norvane->close();
    const ToolResult result = scan.get();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(readPnm(root_ / "escl.pnm").width, 148);
}

TEST_F(EsclEndToEnd, NorvaneConnectionIsBusyWhileAnEsclJobIsActive) {
    httplib::Client http("127.0.0.1", esclPort_);
    const std::string settings =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<scan:ScanSettings xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
        "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"><pwg:Version>2.63</pwg:Version>"
        "<pwg:InputSource>Platen</pwg:InputSource><scan:ColorMode>Grayscale8</scan:ColorMode>"
        "<scan:XResolution>75</scan:XResolution><scan:YResolution>75</scan:YResolution>"
        "</scan:ScanSettings>";
    const auto created = http.Post("/eSCL/ScanJobs", settings, "text/xml");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201);
    const std::string location = created->get_header_value("Location");
    const std::string job = location.substr(location.find("/eSCL/ScanJobs/"));

    {
        auto refused = server_->connect();
        WireChannel channel(*refused);
        EXPECT_THROW(
            {
                channel.writeLine("Norvane Pro");
                channel.readInteger();
            },
            WireError);
    }
    const auto status = http.Get("/eSCL/ScannerStatus");
    ASSERT_TRUE(status);
    EXPECT_NE(status->body.find("<pwg:State>Processing</pwg:State>"), std::string::npos);

    const auto ended = http.Delete(job);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, 200);
    const auto gone = http.Get(job + "/NextDocument");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);

    // The scanner is free again: a Norvane client is served (the list of scanners).
    auto served = server_->connect();
    WireChannel channel(*served);
    channel.writeLine("Norvane Pro");
    channel.writeInteger(21);
    EXPECT_EQ(channel.readInteger(), 3);
    channel.writeInteger(999);
}

// A person's cancel in the middle of a page on a slow device: scanimage takes its first
// interrupt as a request to stop the scan, and the airscan backend deletes the job. The device
// stops, the job ends canceled by its user, the scanner is free long before the page would have
// been whole, and nothing of the page is left in the job folder.
TEST_F(EsclEndToEnd, AClientsCancelDuringAPageStopsTheDevice) {
    ASSERT_EQ(server_->stop(), 0);
    // 16 KB a read after 40 ms: a 150 dpi colour page of the whole surface takes seconds.
    writeFile(root_ / "device" / "test.conf",
              "test-picture \"Color pattern\"\nread-limit true\nread-limit-size 16384\n"
              "read-delay true\nread-delay-duration 40000\n");
    server_ = std::make_unique<ServerProcess>(
        ServerProcess::Options{.logEnabled = true},
        std::vector<std::string>{"--escl-port", std::to_string(esclPort_)});
    awaitDevice();
    const fs::path pid = root_ / "scanimage.pid";
    auto scan = std::async(std::launch::async, [&] {
        // The interrupt goes to scanimage alone: timeout passes a signal it gets on to its whole
        // process group as well, and scanimage takes a second one as "abort", with status 0.
        return runCommand("SANE_CONFIG_DIR='" + (root_ / "client").string() +
                          "' timeout -k 10 120 sh -c 'echo $$ > \"$0\"; exec scanimage -d "
                          "airscan:e0:norvane --mode Color --resolution 150 --format=pnm -o "
                          "\"$1\"' '" +
                          pid.string() + "' '" + (root_ / "cancelled.pnm").string() + "'");
    });
    // The page has begun once its file is there.
    const auto pageFiles = [&] {
        std::error_code error;
        return fs::directory_iterator(server_->jobFolder(), error) != fs::directory_iterator();
    };
    ASSERT_TRUE(eventually(pageFiles, std::chrono::seconds(30))) << "no page began";
    std::string number;
    std::ifstream(pid) >> number;
    ASSERT_FALSE(number.empty());
    const auto interrupted = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(std::stoi(number), SIGINT), 0);
    httplib::Client http("127.0.0.1", esclPort_);
    EXPECT_TRUE(eventually(
        [&] {
            const auto status = http.Get("/eSCL/ScannerStatus");
            return status &&
                   status->body.find("<pwg:State>Idle</pwg:State>") != std::string::npos &&
                   status->body.find("JobCanceledByUser") != std::string::npos;
        },
        std::chrono::seconds(8)));
    std::cout << "the scanner was free "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - interrupted)
                     .count()
              << " ms after the interrupt" << std::endl;
    const ToolResult result = scan.get();
    EXPECT_NE(result.exitCode, 0) << result.output;
    EXPECT_TRUE(eventually([&] { return !pageFiles(); }));
    const auto log = server_->logEntries();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& entry) {
        return entry.find("ended after 0 pages: the client ended it") != std::string::npos;
    })) << ::testing::PrintToString(log);
}

// SANE's test:1, the second scanner, on its own port (the base port plus its number, 2 on a first
// start) at the literal /eSCL, reached by both clients over HTTP and HTTPS (the same port takes
// both; the certificate is the server's own, self-signed). SANE's escl backend is named its
// device directly and has no bus to look for others on, so nothing leaves loopback.
TEST_F(EsclEndToEnd, SecondScannerOnItsOwnPortReachedByBothClientsOverHttpAndHttps) {
    const std::string port = std::to_string(esclPort_ + 2);
    const struct {
        const char* name;
        const char* backend;
        std::string configuration;
        std::string device;
    } cases[] = {
        {"airscan, http", "airscan",
         "[devices]\n\"second\" = http://127.0.0.1:" + port +
             "/eSCL, eSCL\n[options]\ndiscovery = disable\n",
         "airscan:e0:second"},
        {"airscan, https", "airscan",
         "[devices]\n\"second\" = https://127.0.0.1:" + port +
             "/eSCL, eSCL\n[options]\ndiscovery = disable\n",
         "airscan:e0:second"},
        {"escl, http", "escl", "", "escl:http://127.0.0.1:" + port},
        {"escl, https", "escl", "", "escl:https://127.0.0.1:" + port},
    };
    // Its port is bound once the device has been looked at.
    httplib::Client own("127.0.0.1", esclPort_ + 2);
    offersDevice(own);
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path config = root_ / ("client-" + std::to_string(++index));
        fs::create_directories(config);
        writeFile(config / "dll.conf", std::string(c.backend) + "\n");
        writeFile(config / (std::string(c.backend) + ".conf"), c.configuration);
        const fs::path output = root_ / ("second-" + std::to_string(index) + ".pnm");
        const ToolResult scan = runCommand(
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent SANE_CONFIG_DIR='" + config.string() +
            "' timeout -k 10 120 scanimage -d '" + c.device +
            "' --resolution 75 -l 0 -t 0 -x 50 -y 50 --format=pnm -o '" + output.string() + "'");
        ASSERT_EQ(scan.exitCode, 0) << scan.output;
        const Pnm page = readPnm(output);
        EXPECT_EQ(page.channels, 3);
        EXPECT_NEAR(page.width, 148, 1);
        EXPECT_NEAR(page.height, 148, 1);
    }
    const auto log = server_->logEntries();
    const auto jobs = std::count_if(log.begin(), log.end(), [](const std::string& entry) {
        return entry.starts_with("eSCL job ") && entry.find(" on test:1: ") != std::string::npos;
    });
    EXPECT_EQ(jobs, 4);
}

// The allow list of the Norvane port applies to eSCL clients too.
TEST(EsclAllowListEndToEnd, ClientsOutsideTheListAreRefused) {
    const std::uint16_t esclPort = freeLoopbackPort();
    ServerProcess server(ServerProcess::Options{},
                         {"--escl-port", std::to_string(esclPort), "--allow", "192.0.2.0/24"});
    httplib::Client http("127.0.0.1", esclPort);
    // Closed at accept, before its request is read.
    EXPECT_FALSE(http.Get("/eSCL/ScannerCapabilities"));
    eventually([&] {
        return server.standardError().find("Refused connection from") != std::string::npos;
    });
    EXPECT_NE(server.standardError().find("Refused connection from 127.0.0.1"), std::string::npos)
        << server.standardError();
    EXPECT_EQ(server.stop(), 0);
}

// Under --trace, an eSCL job that a Norvane connection interrupts (the connection comes while the
// job holds the scanner, and is turned away) shows every change of the scanner claim and of the
// job, each with its cause, and the refusal with whoever held the scanner.
TEST(EsclTraceEndToEnd, AJobInterruptedByANorvaneConnectionIsTracedWithEveryCause) {
    const std::uint16_t esclPort = freeLoopbackPort();
    ServerProcess server(ServerProcess::Options{},
                         {"--escl-port", std::to_string(esclPort), "--trace"});
    httplib::Client http("127.0.0.1", esclPort);
    // Both of SANE's test devices looked at: no device probe takes the scanner from here on.
    ASSERT_TRUE(eventually(
        [&] {
            const auto second = http.Get("/eSCL/2/ScannerCapabilities");
            return second && second->status == 200;
        },
        std::chrono::seconds(30)));
    const std::string settings =
        "<scan:ScanSettings xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
        "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\">"
        "<pwg:InputSource>Platen</pwg:InputSource><scan:ColorMode>Grayscale8</scan:ColorMode>"
        "<scan:XResolution>75</scan:XResolution><scan:YResolution>75</scan:YResolution>"
        "</scan:ScanSettings>";
    const auto created = http.Post("/eSCL/ScanJobs", settings, "text/xml");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201);
    const std::string location = created->get_header_value("Location");
    const std::string job = location.substr(location.find("/eSCL/ScanJobs/"));
    const std::string id = job.substr(job.rfind('/') + 1);

    {
        auto refused = server.connect();
        WireChannel channel(*refused);
        EXPECT_THROW(
            {
                channel.writeLine("Norvane Pro");
                channel.readInteger();
            },
            WireError);
    }
    const auto page = http.Get(job + "/NextDocument");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    const auto ended = http.Delete(job);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, 200);

    const std::string holder = "page job " + id + " for 127.0.0.1";
    const std::string last =
        "page job " + id + ": last page ready -> completed (page 1 went whole)";
    ASSERT_TRUE(eventually([&] { return server.standardError().find(last) != std::string::npos; }))
        << server.standardError();
    // The claim's and the job's lines, from the job's take of the scanner on.
    std::vector<std::string> traced;
    std::istringstream lines(server.standardError());
    for (std::string line; std::getline(lines, line);) {
        const std::string marker = "NorvaneProSRV: trace: ";
        if (!line.starts_with(marker)) {
            continue;
        }
        line = line.substr(marker.size());
        if (line == "scanner claim: free -> held (taken by " + holder + ")") {
            traced.clear();
        }
        if (line.starts_with("scanner claim: ") || line.starts_with("page job " + id + ": ")) {
            traced.push_back(line);
        }
    }
    EXPECT_EQ(traced,
              (std::vector<std::string>{
                  "scanner claim: free -> held (taken by " + holder + ")",
                  "page job " + id + ": starting -> waiting (started on test:0)",
                  "scanner claim: refused a Norvane connection from 127.0.0.1: held by " + holder,
                  "page job " + id + ": waiting -> scanning (page 1 asked for)",
                  "page job " + id + ": scanning -> last page ready (its page was scanned)",
                  "scanner claim: held -> free (given back by " + holder + ")",
                  last,
              }))
        << server.standardError();
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace norvane::testing
