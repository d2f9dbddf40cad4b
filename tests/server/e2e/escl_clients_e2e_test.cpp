// The eSCL endpoint as clients other than SANE's speak to it, request by request, over HTTP and
// HTTPS (one port takes both): the job id they follow, a cancel in the middle of a page, the
// request shapes of other clients' habits, a job that waits for a slow client, the feeder's pages
// as one PDF, and a job folder that went while the server ran. The real server on SANE's test
// backend, slowed down so that a page is still under way while a test acts on it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/eventually.h"
#include "tests/free_port.h"
#include "tests/server/e2e/raw_http.h"
#include "tests/server/e2e/server_process.h"
#include "tests/server/imaging/external_tool.h"

namespace norvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kClient = "127.0.0.2";

struct Job {
    const char* source = "Platen";
    const char* mode = "RGB24";
    int dpi = 75;
    // The region in 1/300 inch; 0: the whole surface.
    int side = 300;
    const char* format = "image/jpeg";
    bool concatenate = false;
};

std::string settingsOf(const Job& job) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><scan:ScanSettings "
        "xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
        "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"><pwg:Version>2.63</pwg:Version>";
    if (job.side > 0) {
        const std::string side = std::to_string(job.side);
        xml +=
            "<pwg:ScanRegions><pwg:ScanRegion><pwg:ContentRegionUnits>"
            "escl:ThreeHundredthsOfInches</pwg:ContentRegionUnits><pwg:XOffset>0</pwg:XOffset>"
            "<pwg:YOffset>0</pwg:YOffset><pwg:Width>" +
            side + "</pwg:Width><pwg:Height>" + side +
            "</pwg:Height></pwg:ScanRegion></pwg:ScanRegions>";
    }
    xml += std::string("<pwg:InputSource>") + job.source + "</pwg:InputSource><scan:ColorMode>" +
           job.mode + "</scan:ColorMode><scan:XResolution>" + std::to_string(job.dpi) +
           "</scan:XResolution><scan:YResolution>" + std::to_string(job.dpi) +
           "</scan:YResolution><pwg:DocumentFormat>" + job.format + "</pwg:DocumentFormat>";
    if (job.concatenate) {
        xml += "<scan:ConcatIfPossible>true</scan:ConcatIfPossible>";
    }
    return xml + "</scan:ScanSettings>";
}

// The job's path from its Location.
std::string jobPathOf(const RawReply& created) {
    const std::string location = created.header("Location");
    const std::size_t at = location.find("/eSCL/");
    return at == std::string::npos ? std::string() : location.substr(at);
}

const char* scheme(bool tls) {
    return tls ? "HTTPS" : "HTTP";
}

class EsclClientsE2E : public ::testing::Test {
  protected:
    void TearDown() override {
        if (server_) {
            EXPECT_EQ(server_->stop(), 0);
        }
        fs::remove_all(sane_);
    }

    // SANE's test backend handing out 16 KB a read after 40 ms: a 150 dpi colour page of its
    // whole surface (4.2 MB) takes about two and a half seconds, a region of an inch a moment.
    void start(std::vector<std::string> arguments = {}) {
        sane_ = fs::temp_directory_path() / ("norvane-escl-clients-" + std::to_string(::getpid()));
        fs::create_directories(sane_);
        std::ofstream(sane_ / "dll.conf") << "test\n";
        std::ofstream(sane_ / "test.conf")
            << "read-limit true\nread-limit-size 16384\nread-delay true\n"
               "read-delay-duration 40000\n";
        ::setenv("SANE_CONFIG_DIR", sane_.c_str(), 1);
        port_ = freeLoopbackPort();
        arguments.insert(arguments.begin(), {"--escl-port", std::to_string(port_)});
        server_ =
            std::make_unique<ServerProcess>(ServerProcess::Options{.logEnabled = true}, arguments);
        // Both test devices looked at, so that no probe takes the scanner from a test.
        ASSERT_TRUE(
            eventually([&] { return get("/eSCL/2/ScannerCapabilities").status == 200; }, 30s))
            << "the server offered no scanners";
    }

    RawReply get(const std::string& target, bool tls = false) const {
        return rawHttp(port_, {.target = target, .from = kClient, .tls = tls});
    }
    RawReply create(const Job& job, bool tls, const std::string& base = "/eSCL") const {
        return rawHttp(port_, {.method = "POST",
                               .target = base + "/ScanJobs",
                               .headers = {{"Content-Type", "text/xml"}},
                               .body = settingsOf(job),
                               .from = kClient,
                               .tls = tls});
    }
    RawReply erase(const std::string& job, bool tls) const {
        return rawHttp(port_, {.method = "DELETE", .target = job, .from = kClient, .tls = tls});
    }
    std::string status(bool tls = false) const { return get("/eSCL/ScannerStatus", tls).body; }

    // The job files the server holds now.
    std::vector<std::string> jobFiles() const {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(server_->jobFolder(), error), end; !error && it != end;
             it.increment(error)) {
            names.push_back(it->path().filename().string());
        }
        return names;
    }

    std::unique_ptr<ServerProcess> server_;
    std::uint16_t port_ = 0;
    fs::path sane_;
};

// Clients find their job in the status by the id its Location gave them: the JobUri and the
// JobUuid of the status, and those of the image's info, are that id, a UUID.
TEST_F(EsclClientsE2E, AJobIsNamedByOneIdInItsLocationItsStatusAndItsImageInfo) {
    start();
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(scheme(tls));
        const RawReply created = create({}, tls);
        ASSERT_EQ(created.status, 201);
        const std::string job = jobPathOf(created);
        const std::string id = job.substr(job.rfind('/') + 1);
        EXPECT_TRUE(std::regex_match(id, uuid)) << id;
        for (const std::string& document : {status(tls), get(job + "/ScanImageInfo", tls).body}) {
            EXPECT_NE(document.find("<pwg:JobUri>" + job + "</pwg:JobUri>"), std::string::npos)
                << document;
            EXPECT_NE(document.find("<pwg:JobUuid>" + id + "</pwg:JobUuid>"), std::string::npos)
                << document;
        }
        EXPECT_EQ(erase(job, tls).status, 200);
    }
}

// A DELETE while the page streams stops the device at once: the transfer ends cut short, the job
// ends canceled by its user, the scanner is free long before the page would have been scanned
// whole, and no file of the page is left.
TEST_F(EsclClientsE2E, ADeleteDuringAPageStopsTheDeviceAndLeavesNothing) {
    start();
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(scheme(tls));
        const RawReply created = create({.dpi = 150, .side = 0}, tls);
        ASSERT_EQ(created.status, 201);
        const std::string job = jobPathOf(created);
        RawConnection page(port_, kClient, tls);
        ASSERT_TRUE(page.send(requestText(port_, {.target = job + "/NextDocument"})));
        // The head goes once the page has begun, its first bytes right after.
        std::string reply = page.readUntil("\r\n\r\n", 20s);
        ASSERT_NE(reply.find("HTTP/1.1 200"), std::string::npos) << reply;
        if (reply.find("\xFF\xD8") == std::string::npos) {
            // On a busy machine the head and the page's first bytes come in one read.
            reply += page.readUntil("\xFF\xD8", 5s);
        }
        const auto asked = Clock::now();
        EXPECT_EQ(erase(job, tls).status, 200);
        // A device that went on would end the page Completed within this wait, never Canceled.
        EXPECT_TRUE(eventually(
            [&] {
                const std::string now = status(tls);
                return now.find("<pwg:State>Idle</pwg:State>") != std::string::npos &&
                       now.find("JobCanceledByUser") != std::string::npos;
            },
            5s))
            << status(tls);
        const auto freed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
        std::cout << scheme(tls) << ": the scanner was free " << freed.count()
                  << " ms after the DELETE" << std::endl;
        bool closed = false;
        reply += page.readToEnd(5s, &closed);
        EXPECT_TRUE(closed);
        EXPECT_FALSE(reply.ends_with("\r\n0\r\n\r\n")) << "the page's transfer ended whole";
        EXPECT_TRUE(eventually([&] { return jobFiles().empty(); }))
            << ::testing::PrintToString(jobFiles());
        EXPECT_EQ(get(job + "/NextDocument", tls).status, 404);
        EXPECT_NE(status(tls).find("<pwg:JobState>Canceled</pwg:JobState>"), std::string::npos);
    }
    const auto log = server_->logEntries();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& entry) {
                                return entry.find("ended after 0 pages: the client ended it") !=
                                       std::string::npos;
                            }),
              2)
        << ::testing::PrintToString(log);
}

// Request shapes of clients nobody here wrote: the flatbed named as people name it, a target in
// the absolute form (held to the rule for Host), and a client that waits before its body.
TEST_F(EsclClientsE2E, RequestsShapedAsOtherClientsSendThemAreServed) {
    start();
    const std::string own = "http://127.0.0.1:" + std::to_string(port_);
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(scheme(tls));
        const RawReply flatbed = create({.source = "Flatbed"}, tls);
        ASSERT_EQ(flatbed.status, 201) << flatbed.body;
        const RawReply page = get(jobPathOf(flatbed) + "/NextDocument", tls);
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(page.body.starts_with("\xFF\xD8")) << "a JPEG of the platen";

        const struct {
            const char* what;
            std::string target;
            std::string host;
            int status;
        } absolute[] = {
            {"the server's own address", own + "/eSCL/ScannerStatus", "evil.test", 200},
            {"another host, with our Host", "http://evil.test/eSCL/ScannerStatus",
             "127.0.0.1:" + std::to_string(port_), 421},
            {"no path", own, "127.0.0.1", 200},
            {"a user before the host", "http://user@127.0.0.1/eSCL/ScannerStatus", "127.0.0.1",
             400},
        };
        for (const auto& c : absolute) {
            const RawReply reply = rawHttp(
                port_,
                {.target = c.target, .headers = {{"Host", c.host}}, .from = kClient, .tls = tls});
            EXPECT_EQ(reply.status, c.status) << c.what;
        }

        // Told to go on, or given the refusal without being asked for the body.
        const std::string body = settingsOf({});
        const struct {
            const char* what;
            std::string host;
            int status;
        } waiting[] = {
            {"our host", "127.0.0.1:" + std::to_string(port_), 201},
            {"another host", "evil.test", 421},
        };
        for (const auto& c : waiting) {
            RawConnection client(port_, kClient, tls);
            ASSERT_TRUE(client.send(requestHead(port_, {.method = "POST",
                                                        .target = "/eSCL/ScanJobs",
                                                        .headers = {{"Host", c.host},
                                                                    {"Content-Type", "text/xml"},
                                                                    {"Expect", "100-continue"}},
                                                        .body = body})));
            std::string reply = client.readUntil("\r\n\r\n", 10s);
            const bool toldToGoOn = reply == "HTTP/1.1 100 Continue\r\n\r\n";
            EXPECT_EQ(toldToGoOn, c.status != 421) << c.what << ": " << reply;
            if (toldToGoOn) {
                ASSERT_TRUE(client.send(body));
                reply.clear();
            }
            const RawReply answer = parseReply(reply + client.readToEnd(10s));
            EXPECT_EQ(answer.status, c.status) << c.what;
            if (answer.status == 201) {
                EXPECT_EQ(erase(jobPathOf(answer), tls).status, 200);
            }
        }
    }
}

// An HTTP/1.0 client cannot read chunks: a page still being scanned goes to it unchunked, and
// the connection's end ends it.
TEST_F(EsclClientsE2E, AnHttp10ClientGetsAPageUnderWayWithoutChunks) {
    start();
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(scheme(tls));
        // Two inches at 150 dpi in colour: 16 reads, most of a second.
        const RawReply created = create({.dpi = 150, .side = 600}, tls);
        ASSERT_EQ(created.status, 201);
        const RawReply page = rawHttp(port_, {.target = jobPathOf(created) + "/NextDocument",
                                              .from = kClient,
                                              .tls = tls,
                                              .version = "HTTP/1.0"});
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.header("Transfer-Encoding"), "");
        EXPECT_EQ(page.header("Connection"), "close");
        EXPECT_TRUE(page.body.starts_with("\xFF\xD8")) << page.body.substr(0, 16);
        EXPECT_TRUE(page.body.ends_with("\xFF\xD9")) << "the whole JPEG";
        EXPECT_TRUE(eventually([&] {
            return status(tls).find("<pwg:JobState>Completed</pwg:JobState>") != std::string::npos;
        }));
    }
}

// A client that comes back for its page after a while on a fresh connection (a slow phone app,
// a person's first click) finds its job, however long it had no connection open, within the job
// timeout (10 s). (One job at a time holds the scanner: this one is made over HTTP and its page
// asked for over HTTPS.)
TEST_F(EsclClientsE2E, AJobWaitsForItsClientWithoutAConnectionUntilTheJobTimeout) {
    start();
    const RawReply created = create({}, false);
    ASSERT_EQ(created.status, 201);
    // Eight seconds without a connection; the activity log, a file, tells whether the job ended.
    const auto ended = [&] {
        const auto log = server_->logEntries();
        return std::any_of(log.begin(), log.end(), [](const std::string& entry) {
            return entry.find(" ended after ") != std::string::npos;
        });
    };
    EXPECT_FALSE(eventually(ended, 8s)) << ::testing::PrintToString(server_->logEntries());
    const RawReply page = get(jobPathOf(created) + "/NextDocument", true);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.starts_with("\xFF\xD8"));
}

// A client that asks for the feeder's pages as one document gets one PDF of all ten pages of the
// test device's feeder, and then no further document.
TEST_F(EsclClientsE2E, TheFeedersPagesComeAsOnePdfWhereTheClientAsksForOne) {
    start();
    const fs::path pdf = sane_ / "document.pdf";
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(scheme(tls));
        const RawReply created = create({.source = "Feeder",
                                         .mode = "Grayscale8",
                                         .format = "application/pdf",
                                         .concatenate = true},
                                        tls);
        ASSERT_EQ(created.status, 201);
        const std::string job = jobPathOf(created);
        const RawReply document = get(job + "/NextDocument", tls);
        ASSERT_EQ(document.status, 200);
        EXPECT_EQ(document.header("Content-Type"), "application/pdf");
        std::ofstream(pdf, std::ios::binary) << document.body;
        const ToolResult info = runCommand("pdfinfo '" + pdf.string() + "'");
        EXPECT_NE(info.output.find("Pages:           10\n"), std::string::npos) << info.output;
        // An inch at 75 dpi: 72 points.
        EXPECT_NE(info.output.find("Page size:       72 x 72 pts"), std::string::npos)
            << info.output;
        const ToolResult check = runCommand("qpdf --check '" + pdf.string() + "'");
        EXPECT_EQ(check.exitCode, 0) << check.output;
        EXPECT_EQ(get(job + "/NextDocument", tls).status, 404);
        const std::string now = status(tls);
        EXPECT_NE(now.find("<pwg:ImagesCompleted>10</pwg:ImagesCompleted>"), std::string::npos)
            << now;
        EXPECT_NE(now.find("<pwg:JobState>Completed</pwg:JobState>"), std::string::npos) << now;
    }
}

// The job folder removed while the server runs (a cleaner of old files, a reboot of /tmp): the
// next job makes it again, private to the server, says so once, and scans.
TEST_F(EsclClientsE2E, AJobFolderRemovedBetweenJobsIsMadeAgainForTheNext) {
    start();
    const auto scanned = [&](bool tls) {
        const RawReply created = create({}, tls);
        if (created.status != 201) {
            return false;
        }
        const RawReply page = get(jobPathOf(created) + "/NextDocument", tls);
        return page.status == 200 && page.body.starts_with("\xFF\xD8");
    };
    ASSERT_TRUE(scanned(false));
    const fs::path first = server_->jobFolder();
    ASSERT_TRUE(fs::is_directory(first));
    fs::remove_all(first);
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(scheme(tls));
        EXPECT_TRUE(scanned(tls));
    }
    const fs::path again = server_->jobFolder();
    ASSERT_TRUE(fs::is_directory(again));
    struct stat info {};
    ASSERT_EQ(::stat(again.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    const std::string told = server_->standardError();
    const std::string line = "The folder of the job files " + first.string() + " was gone";
    EXPECT_NE(told.find(line), std::string::npos) << told;
    EXPECT_EQ(told.find(line), told.rfind(line)) << "told once: " << told;
}

}  // namespace
}  // namespace norvane::testing
