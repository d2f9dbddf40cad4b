#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "common/protocol/scan_job_header.h"
#include "common/protocol/scanner_list.h"
#include "common/wire.h"
#include "common/wire_error.h"
#include "tests/eventually.h"
#include "tests/free_port.h"
#include "tests/server/e2e/server_process.h"
#include "tests/server/imaging/external_tool.h"
#include "tests/server/scanjob/scan_job_client.h"

// The administrator's [scanner] settings through the real server on SANE's test device (test:0
// and test:1, whose picture is solid black unless set otherwise): a sane. option on every front,
// a title and location where each front shows a scanner, hiding from each front, and each kind of
// bad entry stopping the start with its line.
namespace norvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A page of the test device's solid white picture, in whichever format it came.
bool isWhitePage(const std::string& image) {
    PIX* pix = pixReadMem(reinterpret_cast<const l_uint8*>(image.data()), image.size());
    if (pix == nullptr) {
        return false;
    }
    PIX* gray = pixConvertTo8(pix, 0);
    l_int32 darkest = 255;
    pixGetExtremeValue(gray, 1, L_SELECT_MIN, nullptr, nullptr, nullptr, &darkest);
    const l_int32 width = pixGetWidth(pix);
    pixDestroy(&gray);
    pixDestroy(&pix);
    return width > 0 && darkest > 240;
}

std::string jsonField(const std::string& body, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const std::size_t at = body.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + key.size();
    return body.substr(start, body.find('"', start) - start);
}

std::string xmlField(const std::string& body, const std::string& element) {
    const std::size_t at = body.find("<" + element + ">");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + element.size() + 2;
    return body.substr(start, body.find('<', start) - start);
}

std::string esclSettings() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<scan:ScanSettings xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
           "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"><pwg:Version>2.63</pwg:Version>"
           "<pwg:ScanRegions><pwg:ScanRegion><pwg:ContentRegionUnits>"
           "escl:ThreeHundredthsOfInches</pwg:ContentRegionUnits><pwg:XOffset>0</pwg:XOffset>"
           "<pwg:YOffset>0</pwg:YOffset><pwg:Width>300</pwg:Width><pwg:Height>300</pwg:Height>"
           "</pwg:ScanRegion></pwg:ScanRegions><pwg:InputSource>Platen</pwg:InputSource>"
           "<scan:ColorMode>RGB24</scan:ColorMode><pwg:DocumentFormat>image/png"
           "</pwg:DocumentFormat><scan:XResolution>75</scan:XResolution>"
           "<scan:YResolution>75</scan:YResolution></scan:ScanSettings>";
}

// The 56-byte scan parameter record of a command connection: 1 x 1 inch at 75 dpi, colour.
std::string parameterRecord() {
    std::string bytes;
    const auto word = [&bytes](std::uint32_t bits) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes += static_cast<char>(bits >> shift);
        }
    };
    for (float value : {0.0F, 0.0F, 1.0F, 1.0F, 75.0F}) {
        word(std::bit_cast<std::uint32_t>(value));
    }
    for (std::int32_t value : {0, 1, 0, 0, 0, 0, 0, 0, 2}) {
        word(static_cast<std::uint32_t>(value));
    }
    return bytes;
}

class ScannerSettingsEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("norvane-scanner-settings-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        server_.reset();
        fs::remove_all(folder_);
    }

    fs::path writeSettings(const std::string& text) {
        const fs::path file = folder_ / "norvane-server.conf";
        std::ofstream(file) << text;
        return file;
    }

    void start(const std::string& settings) {
        esclPort_ = freeLoopbackPort();
        server_ = std::make_unique<ServerProcess>(
            ServerProcess::Options{},
            std::vector<std::string>{"--config", writeSettings(settings).string(), "--escl-port",
                                     std::to_string(esclPort_)});
        http_ = std::make_unique<httplib::Client>("127.0.0.1", esclPort_);
        ASSERT_TRUE(eventually([this] {
            const auto reply = http_->Get("/api/scanners");
            return reply && reply->status == 200 && reply->body.find("\"id\"") != std::string::npos;
        }));
    }

    // The Norvane scanner list.
    std::vector<std::string> norvaneList() {
        auto stream = server_->connect();
        WireChannel channel(*stream);
        channel.writeLine("Norvane Pro");
        channel.writeInteger(21);
        std::vector<std::string> names = protocol::readScannerList(channel, {16, 4096});
        channel.writeInteger(999);
        return names;
    }

    // A single image of a Norvane scan connection; nothing when no file came.
    std::optional<std::string> norvaneScan(const std::string& scanner) {
        auto stream = server_->connect();
        WireChannel channel(*stream);
        channel.writeLine("Norvane");
        protocol::ScanJobHeader header = scanJobHeader("BMP", protocol::kSingleImage, scanner);
        header.resolution = 50;
        protocol::writeScanJobHeader(channel, header);
        try {
            return readFileTransfer(channel);
        } catch (const WireError&) {
            return std::nullopt;  // the server ended the connection without a file
        }
    }

    // Opens the scanner on a command connection and acquires a page; nothing when it did not open.
    std::optional<std::string> commandScan(const std::string& scanner) {
        auto stream = server_->connect();
        WireChannel channel(*stream);
        channel.writeLine("Norvane Pro");
        channel.writeInteger(22);
        channel.writeLine(scanner);
        if (channel.readInteger() != 1) {
            return std::nullopt;
        }
        channel.writeInteger(23);
        const std::string record = parameterRecord();
        channel.writeBlock(std::as_bytes(std::span(record.data(), record.size())));
        for (int reply = 0; reply < 3; ++reply) {
            channel.readInteger();
        }
        channel.writeInteger(10);
        EXPECT_EQ(channel.readInteger(), 1);
        channel.writeInteger(16);
        const std::int32_t size = channel.readInteger();
        channel.writeInteger(20);
        std::string bitmap = channel.readRawText(size);
        channel.writeInteger(999);
        return bitmap;
    }

    std::optional<std::string> esclScan(const std::string& base) {
        // The scanner may still be busy with the connection before for a moment.
        int status = 0;
        std::string location;
        eventually([&] {
            const auto created = http_->Post(base + "/ScanJobs", esclSettings(), "text/xml");
            status = created ? created->status : 0;
            location = created ? created->get_header_value("Location") : "";
            return status != 503;
        });
        if (status != 201) {
            return std::nullopt;
        }
        const auto page =
            http_->Get(location.substr(location.find(base + "/ScanJobs/")) + "/NextDocument");
        if (!page || page->status != 200) {
            return std::nullopt;
        }
        return page->body;
    }

    // A web scan of the scanner `id`; its status when it is refused, else the page.
    std::pair<int, std::string> webScan(const std::string& id) {
        const auto session = http_->Get("/api/session");
        const std::string cookie = session->get_header_value("Set-Cookie");
        const httplib::Headers headers{{"Cookie", cookie.substr(0, cookie.find(';'))},
                                       {"X-Norvane-Token", jsonField(session->body, "token")}};
        int status = 0;
        eventually([&] {
            const auto started = http_->Post(
                "/api/scans", headers,
                "scanner=" + id + "&purpose=new&source=platen&mode=color&resolution=75&format=png",
                "application/x-www-form-urlencoded");
            status = started ? started->status : 0;
            return status != 503;
        });
        if (status != 202) {
            return {status, ""};
        }
        std::string state;
        eventually([&] {
            const auto reply = http_->Get("/api/scan", headers);
            state = reply ? jsonField(reply->body, "state") : "";
            return state != "scanning";
        });
        const auto page = http_->Get("/api/pages/1", headers);
        return {page ? page->status : 0, page ? page->body : ""};
    }

    std::string uuidAt(const std::string& base) {
        const auto caps = http_->Get(base + "/ScannerCapabilities");
        return caps && caps->status == 200 ? xmlField(caps->body, "scan:UUID") : "";
    }

    fs::path folder_;
    std::uint16_t esclPort_ = 0;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<httplib::Client> http_;
};

// The picture the administrator chose, on a colour job of each front that asks for none; test:1,
// without settings, keeps the device's own black picture.
TEST_F(ScannerSettingsEndToEnd, ASaneOptionHoldsOnEveryFront) {
    start("[scanner test:0]\nsane.test-picture = Solid white\n");
    const auto norvane = norvaneScan("test:0");
    ASSERT_TRUE(norvane.has_value());
    EXPECT_TRUE(isWhitePage(*norvane)) << "Norvane scan connection";
    const auto command = commandScan("test:0");
    ASSERT_TRUE(command.has_value());
    EXPECT_TRUE(isWhitePage(*command)) << "Norvane command connection";
    const auto escl = esclScan("/eSCL");
    ASSERT_TRUE(escl.has_value());
    EXPECT_TRUE(isWhitePage(*escl)) << "eSCL";
    const auto [status, web] = webScan(uuidAt("/eSCL"));
    ASSERT_EQ(status, 200);
    EXPECT_TRUE(isWhitePage(web)) << "web page";

    const auto other = norvaneScan("test:1");
    ASSERT_TRUE(other.has_value());
    EXPECT_FALSE(isWhitePage(*other));
}

// The title names the scanner in the Norvane list (and opens it, as its SANE name still does),
// on the web page and on its status page, with its location; hidden from the web page and from
// Norvane clients, test:1 is on neither, and a job on it by name is refused there, while eSCL
// still serves it.
TEST_F(ScannerSettingsEndToEnd, TitleLocationAndHidingOnEachFront) {
    start(
        "[scanner test:0]\ntitle = Front desk\nlocation = Reception, ground floor\n"
        "[scanner test:1]\nhide = web, norvane\n");
    EXPECT_THAT(norvaneList(), ElementsAre("Front desk"));
    EXPECT_TRUE(norvaneScan("Front desk").has_value());
    EXPECT_TRUE(norvaneScan("test:0").has_value());
    EXPECT_FALSE(norvaneScan("test:1").has_value());
    EXPECT_FALSE(commandScan("test:1").has_value());

    const auto scanners = http_->Get("/api/scanners");
    ASSERT_TRUE(scanners);
    EXPECT_THAT(scanners->body, AllOf(HasSubstr("\"title\":\"Front desk\""),
                                      HasSubstr("\"location\":\"Reception, ground floor\"")));
    const std::string hidden = uuidAt("/eSCL/2");
    ASSERT_FALSE(hidden.empty()) << "eSCL still offers test:1";
    EXPECT_THAT(scanners->body, Not(HasSubstr(hidden)));
    EXPECT_EQ(webScan(hidden).first, 404) << "as for a scanner the server does not have";

    const auto status = http_->Get("/eSCL/");
    ASSERT_TRUE(status);
    EXPECT_THAT(status->body,
                AllOf(HasSubstr("<h1>Front desk</h1>"), HasSubstr("Reception, ground floor")));
    EXPECT_TRUE(esclScan("/eSCL/2").has_value());
}

// Hidden from eSCL by its model's section, test:0 has no path and no port, while test:1, whose
// own section shows it again, is served; the web page still offers both.
TEST_F(ScannerSettingsEndToEnd, HiddenFromEsclAScannerHasNoPath) {
    start(
        "[scanner Noname frontend-tester]\nhide = escl\n"
        "[scanner test:1]\nhide = none\n");
    EXPECT_EQ(http_->Get("/eSCL/ScannerCapabilities")->status, 404);
    EXPECT_FALSE(esclScan("/eSCL").has_value());
    EXPECT_FALSE(uuidAt("/eSCL/2").empty());
    const auto scanners = http_->Get("/api/scanners");
    std::size_t offered = 0;
    for (auto at = scanners->body.find("\"id\":"); at != std::string::npos;
         at = scanners->body.find("\"id\":", at + 1)) {
        ++offered;
    }
    EXPECT_EQ(offered, 2U) << scanners->body;
}

// A section that names no scanner the server has (a typing mistake, or a scanner switched off
// at boot) is told on standard error and in the activity log, with its line, and the server
// serves the scanners it has: stopping would have the service manager start it again and again
// while the scanner is off.
TEST_F(ScannerSettingsEndToEnd, ASectionForAnAbsentScannerIsToldAndTheServerServes) {
    start("log = 1\n[scanner Fujitsu fi-7160]\ntitle = Desk\n");
    const std::string note =
        ":2: [scanner Fujitsu fi-7160] names no scanner of this server (it has: test:0 "
        "(Noname frontend-tester), test:1 (Noname frontend-tester))";
    EXPECT_THAT(server_->standardError(),
                HasSubstr((folder_ / "norvane-server.conf").string() + note));
    EXPECT_THAT(server_->logEntries(), Contains(HasSubstr(note)));
    EXPECT_THAT(norvaneList(), Contains("test:0"));
}

// Each kind of bad entry stops the start, with the file and line on standard error; a device's
// misfit reaches the activity log too.
TEST_F(ScannerSettingsEndToEnd, EachKindOfBadEntryStopsTheStartWithItsLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"colour = red\n", ":1: not a setting: colour"},
        {"[scanner test:0\n", ":1: a section begins with [ and ends with ]"},
        {"[scanner test:0]\ntitle = A\nport = 9001\n", ":3: `port` is not a setting of a"},
        {"title = A\n", ":1: `title` belongs in a [scanner NAME] section"},
        {"[scanner test:0]\nhide = printer\n", ":2: not a value of `hide`"},
        {"log = 1\n[scanner test:0]\nsane.page-height = 355.6\n",
         ":3: sane.page-height = 355.6: test:0 has no option page-height"},
        {"[scanner Noname frontend-tester]\nsane.ppl-loss = 500\n",
         ":2: sane.ppl-loss = 500: ppl-loss of test:1 takes a whole number from 0 to 128"},
    };
    for (const auto& [settings, expected] : cases) {
        const fs::path file = writeSettings(settings);
        const fs::path temp = folder_ / "temp";
        fs::create_directories(temp);
        const ToolResult run =
            runCommand("TEMP='" + temp.string() + "' XDG_STATE_HOME='" + folder_.string() +
                       "' timeout 30 '" + (programFolder() / "NorvaneProSRV").string() +
                       "' --config '" + file.string() + "' --port 0 --escl-port 0 --no-announce");
        EXPECT_NE(run.exitCode, 0) << settings;
        EXPECT_THAT(run.output, HasSubstr(file.string() + expected)) << settings;
        EXPECT_THAT(run.output, Not(HasSubstr("listening"))) << settings;
        if (settings.starts_with("log = 1")) {
            std::ifstream log(temp / "NorvaneServer.log");
            const std::string entries{std::istreambuf_iterator<char>(log), {}};
            EXPECT_THAT(entries, HasSubstr("test:0 has no option page-height"));
        }
        fs::remove_all(temp);
    }
}

}  // namespace
}  // namespace norvane::testing
