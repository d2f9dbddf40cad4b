#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/protocol/scan_job_header.h"
#include "common/wire.h"
#include "tests/eventually.h"
#include "tests/fakes/fake_sane_backend.h"
#include "tests/free_port.h"
#include "tests/server/delivery/paperless_stand_in.h"
#include "tests/server/delivery/smtp_sink.h"
#include "tests/server/e2e/server_process.h"
#include "tests/server/imaging/external_tool.h"
#include "tests/server/scanjob/scan_job_client.h"

// The scanner's buttons and the administrator's destinations through the real server, on the
// scriptable SANE backend: a device with a latched switch (as genesys has), a latched string (as
// hp5590 has), a latched number and a switch that reads as the button is, whose presses the tests
// write, and a gate that holds a scan under way while its file exists. Each destination is a real
// one on loopback: folders, a stand-in of paperless-ngx's API, an SMTP server, a program.
namespace norvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::HasSubstr;

constexpr const char* kToken = "a1b2c3d4e5f6";
constexpr const char* kDevice = "fakescan:buttons";

std::string contentOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

bool wholePdf(const std::string& bytes) {
    return bytes.starts_with("%PDF-") && bytes.find("%%EOF", bytes.size() - 8) != std::string::npos;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The files below `folder` whose names do not begin with a dot, at any depth.
std::vector<fs::path> visibleFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error) && !it->path().filename().string().starts_with(".")) {
            files.push_back(it->path());
        }
    }
    return files;
}

// Looks at a folder every millisecond while it lives and keeps what was wrong: a file under its
// own name that is no whole PDF.
class FolderWatch {
  public:
    explicit FolderWatch(fs::path folder)
        : folder_(std::move(folder)), thread_([this](std::stop_token stop) { watch(stop); }) {}
    std::vector<std::string> faults() {
        thread_.request_stop();
        thread_.join();
        return faults_;
    }

  private:
    void watch(std::stop_token stop) {
        while (!stop.stop_requested()) {
            for (const fs::path& file : visibleFiles(folder_)) {
                if (const std::string bytes = contentOf(file); !wholePdf(bytes)) {
                    faults_.push_back(file.string() + ": " + std::to_string(bytes.size()) +
                                      " bytes, not a whole PDF");
                }
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    const fs::path folder_;
    std::vector<std::string> faults_;
    std::jthread thread_;
};

// The milliseconds until `check` holds, asked every millisecond; nothing when it did not within
// `limit`.
std::optional<long> millisecondsUntil(const std::function<bool()>& check,
                                      std::chrono::milliseconds limit = 20s) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < limit) {
        if (check()) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                .count();
        }
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

class DestinationsEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("norvane-destinations-e2e-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        for (const char* sub : {"out/folder", "out/consume", "out/command", "mail", "state"}) {
            fs::create_directories(folder_ / sub);
        }
        std::ofstream(folder_ / "token") << kToken << "\n";
        fs::permissions(folder_ / "token", fs::perms::owner_read | fs::perms::owner_write);
        const fs::path profile = folder_ / "buttons.profile";
        std::ofstream(profile) << "device|buttons|Fakevendor|Buttons 1|flatbed scanner\n"
                                  "string|mode|Gray|Lineart;Gray;Color\n"
                                  "int|resolution|dpi|75|list|75;150;300\n"
                                  "string|source|Flatbed|Flatbed;Automatic Document Feeder\n"
                                  "fixed|tl-x|mm|0|range|0;60;0\n"
                                  "fixed|tl-y|mm|0|range|0;60;0\n"
                                  "fixed|br-x|mm|60|range|0;60;0\n"
                                  "fixed|br-y|mm|60|range|0;60;0\n"
                                  "picture|Lineart|gray|1\n"
                                  "picture|Gray|gray|8\n"
                                  "picture|Color|rgb|8\n"
                                  "feeder|source|Automatic Document Feeder\n"
                                  "pages|3\n"
                               << "sensor|scan|bool|" << pressFile("scan").string() << "|latched\n"
                               << "sensor|button-pressed|string|"
                               << pressFile("button-pressed").string() << "|latched|none\n"
                               << "sensor|copy|int|" << pressFile("copy").string() << "|latched\n"
                               << "sensor|start|bool|" << pressFile("start").string() << "|level\n"
                               << "gate|" << (folder_ / "gate").string() << "\n";
        backend_ = std::make_unique<FakeSaneBackend>(profile);
    }
    void TearDown() override {
        server_.reset();
        backend_.reset();
        fs::remove_all(folder_);
    }

    fs::path pressFile(const std::string& sensor) const { return folder_ / ("press-" + sensor); }

    void press(const std::string& sensor, const std::string& value = "1") {
        std::ofstream(pressFile(sensor).string() + ".new") << value << "\n";
        fs::rename(pressFile(sensor).string() + ".new", pressFile(sensor));
    }

    // Destinations of every kind and a button for each, with what a test adds.
    std::string settings(const std::string& paperless, const std::string& mail,
                         const std::string& more = {}) const {
        const std::string out = (folder_ / "out").string();
        return "log = 1\n"
               "[scanner " +
               std::string(kDevice) +
               "]\n"
               "title = Office scanner\n"
               "[destination Folder]\n"
               "kind = folder\n"
               "path = " +
               out +
               "/folder\n"
               "name = {scanner}/scan-{n}\n"
               "[destination Consume]\n"
               "kind = paperless-folder\n"
               "path = " +
               out +
               "/consume\n"
               "[destination Paperless]\n"
               "kind = paperless\n"
               "url = " +
               paperless +
               "\n"
               "token-file = " +
               (folder_ / "token").string() +
               "\n"
               "[destination Mail]\n"
               "kind = mail\n"
               "server = " +
               mail +
               "\n"
               "security = none\n"
               "from = Scanner <scanner@example.org>\n"
               "to = office@example.org\n"
               "[destination Command]\n"
               "kind = command\n"
               "command = /bin/cp {file} " +
               out +
               "/command/\n"
               "[button To folder]\n"
               "scanner = Office scanner\n"
               "sensor = scan\n"
               "destination = Folder\n"
               "mode = gray\n"
               "resolution = 150\n"
               "[button To mail]\n"
               "scanner = Office scanner\n"
               "sensor = button-pressed\n"
               "value = email\n"
               "destination = Mail\n"
               "[button To consume folder]\n"
               "scanner = Fakevendor Buttons 1\n"
               "sensor = button-pressed\n"
               "value = file\n"
               "destination = Consume\n"
               "mode = lineart\n"
               "[button To paperless]\n"
               "scanner = " +
               std::string(kDevice) +
               "\n"
               "sensor = copy\n"
               "value = 2\n"
               "destination = Paperless\n"
               "source = feeder\n"
               "[button To command]\n"
               "scanner = Office scanner\n"
               "sensor = start\n"
               "destination = Command\n" +
               more;
    }

    void start(const std::string& text, ServerProcess::Options options = {}) {
        const fs::path file = folder_ / "norvane-server.conf";
        std::ofstream(file) << text;
        esclPort_ = freeLoopbackPort();
        server_ = std::make_unique<ServerProcess>(
            options, std::vector<std::string>{"--config", file.string(), "--escl-port",
                                              std::to_string(esclPort_), "--trace",
                                              "--button-pause", "0.25"});
        // The buttons are read from the first device list on.
        ASSERT_TRUE(eventually([&] { return pollsTaken() > 0; }));
    }

    std::string standardError() const { return server_->standardError(); }
    std::size_t logged(const std::string& part) const { return occurrences(standardError(), part); }
    std::size_t pollsTaken() const { return logged("(taken by a button poll of "); }
    std::size_t pollsRefused() const { return logged("refused a button poll of "); }

    // Waits until `count` more polls were refused than `before`.
    bool pollsRefusedSince(std::size_t before, std::size_t count = 3) const {
        return eventually([&] { return pollsRefused() >= before + count; });
    }

    fs::path folder_;
    std::unique_ptr<FakeSaneBackend> backend_;
    std::uint16_t esclPort_ = 0;
    std::unique_ptr<ServerProcess> server_;
};

// A press of each button ends in its destination, each kind of destination once: a folder
// (watched all along: no file under its own name is ever partial), paperless-ngx's consume
// folder, its API, an e-mail and a program. Each job starts within a second of its press.
TEST_F(DestinationsEndToEnd, EachButtonsScanEndsInItsDestination) {
    PaperlessStandIn paperless(kToken);
    std::string why;
    auto mail = SmtpSink::start(folder_ / "mail", why);
    if (!mail) {
        GTEST_SKIP() << why;
    }
    start(settings(paperless.url(), mail->server()));
    FolderWatch folderWatch(folder_ / "out/folder");
    FolderWatch consumeWatch(folder_ / "out/consume");

    struct Case {
        const char* button;
        const char* sensor;
        const char* value;
        const char* kind;
        int pages;
        std::function<std::optional<std::string>()> delivered;
    };
    const auto onlyFile = [](const fs::path& folder) -> std::optional<std::string> {
        const auto files = visibleFiles(folder);
        if (files.size() != 1) {
            return std::nullopt;
        }
        const std::string bytes = contentOf(files.front());
        return wholePdf(bytes) ? std::optional(bytes) : std::nullopt;
    };
    const Case cases[] = {
        {"To folder", "scan", "1", "folder", 1, [&] { return onlyFile(folder_ / "out/folder"); }},
        {"To consume folder", "button-pressed", "file", "paperless-folder", 1,
         [&] { return onlyFile(folder_ / "out/consume"); }},
        {"To paperless", "copy", "2", "paperless", 3,
         [&]() -> std::optional<std::string> {
             const auto uploads = paperless.uploads();
             return uploads.empty() ? std::nullopt : std::optional(uploads.front().content);
         }},
        {"To mail", "button-pressed", "email", "mail", 1,
         [&]() -> std::optional<std::string> {
             if (!fs::exists(mail->message(1))) {
                 return std::nullopt;
             }
             const auto files = visibleFiles(mail->attachments(1));
             return files.size() == 1 ? std::optional(contentOf(files.front())) : std::nullopt;
         }},
        {"To command", "start", "1", "command", 1,
         [&] { return onlyFile(folder_ / "out/command"); }},
    };
    for (const Case& c : cases) {
        const std::string started = "Button job " + std::string(c.button) + " on Office scanner";
        press(c.sensor, c.value);
        const auto pressed = std::chrono::steady_clock::now();
        const auto toStart = millisecondsUntil([&] { return logged(started + " started") == 1; });
        std::optional<std::string> file;
        std::optional<long> toFile =
            millisecondsUntil([&] { return (file = c.delivered()).has_value(); });
        if (toFile) {
            toFile = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - pressed)
                         .count();
        }
        ASSERT_TRUE(toStart && toFile) << c.button << "\n" << standardError();
        if (std::string(c.sensor) == "start") {
            press("start", "0");
        }
        std::cout << "[figure] " << c.kind << ": press to job start " << *toStart
                  << " ms, press to the file in its destination " << *toFile << " ms\n";
        EXPECT_TRUE(wholePdf(*file)) << c.button;
        // The job tells of its hand-over after it, when its destination may have the file already.
        const std::string handed = started + ": " + std::to_string(c.pages) +
                                   (c.pages == 1 ? " page" : " pages") + " handed over to ";
        EXPECT_TRUE(eventually([&] { return logged(handed) > 0; })) << standardError();
    }
    EXPECT_THAT(visibleFiles(folder_ / "out/folder").front().string(),
                HasSubstr("/out/folder/Office scanner/scan-1.pdf"));
    EXPECT_EQ(paperless.uploads().front().filename.substr(0, 5), "scan-");
    // The activity log tells who, which scanner, which destination and the outcome (a program's
    // once it has ended).
    std::vector<std::string> entries;
    ASSERT_TRUE(eventually([&] {
        entries = server_->logEntries();
        return std::count_if(entries.begin(), entries.end(), [](const std::string& entry) {
                   return entry.starts_with("Delivered ");
               }) == 5;
    }));
    for (const char* destination : {"Folder", "Consume", "Paperless", "Mail", "Command"}) {
        EXPECT_THAT(entries, ::testing::Contains(::testing::AllOf(
                                 HasSubstr("Delivered "),
                                 HasSubstr(std::string(" to ") + destination + " ("),
                                 HasSubstr(" for the button "), HasSubstr(" on Office scanner"))))
            << destination;
    }
    EXPECT_THAT(folderWatch.faults(), ::testing::IsEmpty());
    EXPECT_THAT(consumeWatch.faults(), ::testing::IsEmpty());
}

std::string esclSettings() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<scan:ScanSettings xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
           "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"><pwg:Version>2.63</pwg:Version>"
           "<pwg:InputSource>Platen</pwg:InputSource><scan:ColorMode>Grayscale8</scan:ColorMode>"
           "<pwg:DocumentFormat>image/png</pwg:DocumentFormat>"
           "<scan:XResolution>75</scan:XResolution><scan:YResolution>75</scan:YResolution>"
           "</scan:ScanSettings>";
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

// The web page's id of the scanner, once the page lists it (its device list may come a moment
// after the buttons'); empty when it never does.
std::string webScanner(httplib::Client& http) {
    std::string id;
    eventually([&] {
        const auto scanners = http.Get("/api/scanners");
        id = scanners ? jsonField(scanners->body, "id") : "";
        return !id.empty();
    });
    return id;
}

// A new eSCL job, asked again while the scanner is busy for a moment more (the job before it
// still letting it go): its path (/eSCL/ScanJobs/ID), or empty when none was made.
std::string newEsclJob(httplib::Client& http) {
    std::string location;
    eventually([&] {
        const auto created = http.Post("/eSCL/ScanJobs", esclSettings(), "text/xml");
        if (!created || created->status != 201) {
            return false;
        }
        location = created->get_header_value("Location");
        return true;
    });
    const std::size_t path = location.find("/eSCL/ScanJobs/");
    return path == std::string::npos ? std::string() : location.substr(path);
}

// A web scan of the browser `web` for `purpose` ("preview", "new", "add"), asked again while the
// scanner is busy for a moment more (the job before it still letting it go), and awaited; empty
// when it scanned, else what went wrong.
std::string webScan(httplib::Client& http, const httplib::Headers& web, const std::string& scanner,
                    const std::string& purpose) {
    std::string last = "no answer";
    const bool started = eventually([&] {
        const auto reply = http.Post("/api/scans", web,
                                     "scanner=" + scanner + "&purpose=" + purpose +
                                         "&source=platen&mode=gray&resolution=75&format=png",
                                     "application/x-www-form-urlencoded");
        last = reply ? std::to_string(reply->status) + " " + reply->body : "no answer";
        return reply && reply->status == 202;
    });
    if (!started) {
        return purpose + " not started: " + last;
    }
    const bool ended = eventually([&] {
        const auto reply = http.Get("/api/scan", web);
        last = reply ? reply->body : "no answer";
        return reply && jsonField(reply->body, "state") != "scanning";
    });
    return ended ? "" : purpose + " never ended: " + last;
}

// A job of some kind that holds the scanner from its start until it ends.
struct HeldJob {
    std::string kind;
    // The holder as a refused poll names it; empty for a button job, which runs on the
    // poller's own thread.
    std::string holder;
    std::function<void()> begin;
    std::function<void()> end;
};

// While a job of any kind holds the scanner, the buttons are not read (a latched press stays in
// the device, and each poll meanwhile is refused, naming the job); the press is read once the
// job is over, logged and ignored, and starts no job.
TEST_F(DestinationsEndToEnd, NoPollDuringAJobOfAnyKindAndAPressWhileBusyIsIgnored) {
    start(settings("http://127.0.0.1:9", "127.0.0.1:9"));
    httplib::Client http("127.0.0.1", esclPort_);
    const fs::path gate = folder_ / "gate";
    std::unique_ptr<TcpStream> norvane;
    std::unique_ptr<WireChannel> norvaneWire;
    std::string esclJob;
    httplib::Headers web;
    std::jthread webScan;
    const HeldJob jobs[] = {
        {"a Norvane scan job", "held by a Norvane connection from 127.0.0.1",
         [&] {
             std::ofstream(gate) << "held\n";
             norvane = server_->connect();
             norvaneWire = std::make_unique<WireChannel>(*norvane);
             norvaneWire->writeLine("Norvane");
             protocol::ScanJobHeader header = scanJobHeader("PNG", protocol::kSingleImage, kDevice);
             header.resolution = 75;
             protocol::writeScanJobHeader(*norvaneWire, header);
         },
         [&] {
             fs::remove(gate);
             EXPECT_TRUE(readFileTransfer(*norvaneWire).has_value());
             norvaneWire.reset();
             norvane.reset();
         }},
        {"an eSCL job", "held by page job ",
         [&] {
             esclJob = newEsclJob(http);
             ASSERT_FALSE(esclJob.empty());
         },
         [&] { EXPECT_EQ(http.Delete(esclJob)->status, 200); }},
        {"a web scan", "held by web scan ",
         [&] {
             std::ofstream(gate) << "held\n";
             const auto session = http.Get("/api/session");
             ASSERT_TRUE(session);
             const std::string cookie = session->get_header_value("Set-Cookie");
             web = {{"Cookie", cookie.substr(0, cookie.find(';'))},
                    {"X-Norvane-Token", jsonField(session->body, "token")}};
             const std::string scanner = webScanner(http);
             ASSERT_FALSE(scanner.empty());
             std::string answer;
             ASSERT_TRUE(eventually([&] {
                 const auto started = http.Post("/api/scans", web,
                                                "scanner=" + scanner +
                                                    "&purpose=new&source=platen&mode=gray&"
                                                    "resolution=75&format=png",
                                                "application/x-www-form-urlencoded");
                 answer = started ? started->body : "no answer";
                 return started && started->status == 202;
             })) << answer;
         },
         [&] {
             fs::remove(gate);
             EXPECT_TRUE(eventually([&] {
                 const auto reply = http.Get("/api/scan", web);
                 return reply && jsonField(reply->body, "state") != "scanning";
             }));
         }},
        {"a button job", "",
         [&] {
             std::ofstream(gate) << "held\n";
             press("scan");
             ASSERT_TRUE(eventually([&] { return logged("Button job To folder") == 1; }));
         },
         [&] {
             fs::remove(gate);
             ASSERT_TRUE(eventually([&] { return logged("Button job To folder on") == 2; }));
         }},
    };
    const std::string ignored =
        "Button To mail pressed on Office scanner while the scanner was "
        "busy: ignored";
    for (const HeldJob& job : jobs) {
        job.begin();
        const std::size_t refusedBefore = pollsRefused();
        press("button-pressed", "email");
        if (!job.holder.empty()) {
            ASSERT_TRUE(pollsRefusedSince(refusedBefore)) << job.kind;
            EXPECT_THAT(standardError(), HasSubstr("refused a button poll of " +
                                                   std::string(kDevice) + ": " + job.holder))
                << job.kind;
        }
        EXPECT_TRUE(fs::exists(pressFile("button-pressed"))) << job.kind << ": never read";
        const std::size_t ignoredBefore = logged(ignored);
        job.end();
        ASSERT_TRUE(eventually([&] { return logged(ignored) == ignoredBefore + 1; })) << job.kind;
        EXPECT_FALSE(fs::exists(pressFile("button-pressed"))) << job.kind;
    }
    EXPECT_EQ(logged("Button job To mail"), 0u);
    EXPECT_TRUE(eventually(
        [&] { return ::testing::Value(server_->logEntries(), ::testing::Contains(ignored)); }));
}

// A button held down, and a second press within 2.5 s of the one that counted, are one job; a
// press after that is a job again.
TEST_F(DestinationsEndToEnd, AHeldButtonOrASecondPressSoonAfterIsOneJob) {
    start(settings("http://127.0.0.1:9", "127.0.0.1:9"));
    press("start");
    ASSERT_TRUE(eventually([&] { return visibleFiles(folder_ / "out/command").size() == 1; }));
    // Held past 2.5 s: a dozen polls read it down.
    const std::size_t polls = pollsTaken();
    ASSERT_TRUE(eventually([&] { return pollsTaken() >= polls + 12; }));
    press("start", "0");
    EXPECT_EQ(logged("Button job To command on Office scanner started"), 1u);

    // A double press of a latched button: the second lands while or just after the first's job
    // ran, and is read without a job.
    press("scan");
    ASSERT_TRUE(
        eventually([&] { return logged("Button job To folder on Office scanner started"); }));
    press("scan");
    ASSERT_TRUE(eventually([&] { return !fs::exists(pressFile("scan")); }));
    const std::size_t after = pollsTaken();
    ASSERT_TRUE(eventually([&] { return pollsTaken() >= after + 2; }));
    EXPECT_EQ(logged("Button job To folder on Office scanner started"), 1u);
    EXPECT_EQ(logged("Button To folder pressed"), 1u);

    // Later, the same button is a job of its own.
    const auto counted = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return std::chrono::steady_clock::now() - counted > 2600ms; }));
    press("scan");
    ASSERT_TRUE(
        eventually([&] { return logged("Button job To folder on Office scanner started") == 2; }));
}

// A scanner's archive gets a copy of every job, from every front, the very bytes its client got:
// a Norvane scan job's file of a single image, every page of a feeder job as one job of several
// files, a file in another format than the archive's; an eSCL job's page; a web scan's page (and
// nothing of a preview).
TEST_F(DestinationsEndToEnd, TheArchiveGetsACopyOfEveryJobFromEveryFront) {
    const std::string archive = (folder_ / "out/archive").string();
    fs::create_directories(archive);
    std::string text = settings("http://127.0.0.1:9", "127.0.0.1:9",
                                "[destination Archive]\nkind = folder\npath = " + archive +
                                    "\nname = {n}-page-{page}\nformat = png\n");
    text.replace(text.find("title = Office scanner\n"), 0, "archive = Archive\n");
    start(text);
    const auto job = [&](std::int32_t mode, const char* fileType = "PNG") {
        auto stream = server_->connect();
        WireChannel wire(*stream);
        wire.writeLine("Norvane");
        protocol::ScanJobHeader header = scanJobHeader(fileType, mode, "Office scanner");
        header.resolution = 75;
        protocol::writeScanJobHeader(wire, header);
        std::vector<std::string> files;
        if (mode == protocol::kSingleImage) {
            files.push_back(*readFileTransfer(wire));
        } else {
            while (wire.readInteger() == 1) {
                wire.readInteger();
                files.push_back(*readFileTransfer(wire));
            }
        }
        // The job is over once the server closed the connection.
        EXPECT_THROW(wire.readInteger(), std::exception);
        return files;
    };
    const std::vector<std::string> single = job(protocol::kSingleImage);
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return fs::exists(archive + "/1-page-1.png"); }))
        << standardError();
    std::cout << "[figure] archive (folder): end of a Norvane job to its copy "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - ended)
                     .count()
              << " ms\n";
    EXPECT_EQ(contentOf(archive + "/1-page-1.png"), single.front());

    const std::vector<std::string> feeder = job(protocol::kFeederImages);
    ASSERT_EQ(feeder.size(), 3u);
    ASSERT_TRUE(eventually([&] { return fs::exists(archive + "/2-page-3.png"); }));
    for (std::size_t page = 0; page < feeder.size(); ++page) {
        EXPECT_EQ(contentOf(archive + "/2-page-" + std::to_string(page + 1) + ".png"),
                  feeder[page]);
    }
    // A job in another format than the archive's keeps its own.
    const std::vector<std::string> jpeg = job(protocol::kSingleImage, "JPG");
    ASSERT_TRUE(eventually([&] { return fs::exists(archive + "/3-page-1.jpg"); }));
    EXPECT_EQ(contentOf(archive + "/3-page-1.jpg"), jpeg.front());

    httplib::Client http("127.0.0.1", esclPort_);
    const std::string esclJob = newEsclJob(http);
    ASSERT_FALSE(esclJob.empty());
    const auto page = http.Get(esclJob + "/NextDocument");
    ASSERT_TRUE(page && page->status == 200);
    ASSERT_TRUE(eventually([&] { return fs::exists(archive + "/4-page-1.png"); }))
        << standardError();
    EXPECT_EQ(contentOf(archive + "/4-page-1.png"), page->body);

    const auto session = http.Get("/api/session");
    ASSERT_TRUE(session);
    const std::string cookie = session->get_header_value("Set-Cookie");
    const httplib::Headers web{{"Cookie", cookie.substr(0, cookie.find(';'))},
                               {"X-Norvane-Token", jsonField(session->body, "token")}};
    const std::string scanner = webScanner(http);
    for (const char* purpose : {"preview", "new"}) {
        ASSERT_EQ(webScan(http, web, scanner, purpose), "") << standardError();
    }
    const auto webPage = http.Get("/api/pages/1", web);
    ASSERT_TRUE(webPage && webPage->status == 200);
    ASSERT_TRUE(eventually([&] { return fs::exists(archive + "/5-page-1.png"); }))
        << standardError();
    EXPECT_EQ(contentOf(archive + "/5-page-1.png"), webPage->body);
    EXPECT_EQ(visibleFiles(archive).size(), 7u) << "no copy of the preview";

    for (const char* who : {"the Norvane client 127.0.0.1", "the eSCL client 127.0.0.1",
                            "the web page at 127.0.0.1"}) {
        // The entry follows the file.
        EXPECT_TRUE(eventually([&] {
            return ::testing::Value(
                server_->logEntries(),
                ::testing::Contains(HasSubstr(" to Archive (folder) for " + std::string(who) +
                                              " on Office scanner")));
        })) << who;
    }
}

// A destination that is down (its share not mounted yet) takes the job into the spool, is tried
// again, and gets it once it is back; what is still spooled when the server stops is delivered
// after the next start, and the counter of the names goes on from where it was.
TEST_F(DestinationsEndToEnd, ADestinationDownForAWhileAndTheSpoolAcrossARestart) {
    const fs::path share = folder_ / "out/share";
    const std::string text =
        settings("http://127.0.0.1:9", "127.0.0.1:9",
                 "[destination Share]\nkind = folder\npath = " + share.string() +
                     "\nname = scan-{n}\n"
                     "[button To share]\nscanner = Office scanner\n"
                     "sensor = copy\nvalue = 7\ndestination = Share\n");
    ServerProcess::Options kept;
    kept.stateFolder = folder_ / "state";
    start(text, kept);
    press("copy", "7");
    ASSERT_TRUE(eventually([&] {
        return logged(
            "to Share for the button To share on Office "
            "scanner failed (attempt 1)");
    }));
    fs::create_directories(share);
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return fs::exists(share / "scan-1.pdf"); }, 30s));
    std::cout << "[figure] folder back after being down: file there "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - back)
                     .count()
              << " ms after the folder came back (the retry's pause is 10 s)\n";
    // The delivery is told once its file is in place.
    EXPECT_TRUE(eventually([&] { return logged("attempt 2") > 0; })) << standardError();
    EXPECT_TRUE(wholePdf(contentOf(share / "scan-1.pdf")));

    // Down again: the next job waits in the spool while the server stops and starts.
    fs::remove_all(share);
    press("copy", "7");
    ASSERT_TRUE(eventually([&] { return logged("failed (attempt 1)") == 2; }));
    EXPECT_EQ(server_->stop(), 0);
    fs::create_directories(share);
    start(text, kept);
    // A start, the spool's first look and a delivery: on a busy machine more than a moment.
    ASSERT_TRUE(eventually([&] { return fs::exists(share / "scan-2.pdf"); }, 30s));
    EXPECT_THAT(standardError(), HasSubstr("1 job for Share is still in the spool: delivered now"));
    EXPECT_TRUE(wholePdf(contentOf(share / "scan-2.pdf")));
    const auto counted = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return std::chrono::steady_clock::now() - counted > 100ms; }));
    press("copy", "7");
    ASSERT_TRUE(eventually([&] { return fs::exists(share / "scan-3.pdf"); }, 30s));
}

// Settings the server cannot work with stop its start, with the file and the line on standard
// error.
TEST_F(DestinationsEndToEnd, RefusedSettingsStopTheStartWithTheirLines) {
    const std::string folderDestination =
        "[destination Folder]\nkind = folder\npath = " + (folder_ / "out").string() + "\n";
    fs::permissions(folder_ / "token", fs::perms::others_read, fs::perm_options::add);
    const std::pair<std::string, std::string> cases[] = {
        {folderDestination + "name = ../{n}\n", ":4: Destination \"Folder\": The name pattern"},
        {"[destination P]\nkind = paperless\nurl = http://127.0.0.1:9\ntoken-file = " +
             (folder_ / "token").string() + "\n",
         ":4: Destination \"P\": The secret file " + (folder_ / "token").string() +
             " can be read by others"},
        {folderDestination + "[button Scan]\nscanner = Office scanner\nsensor = scan\n"
                             "destination = Mail\n",
         ":7: no [destination Mail] in the file"},
        {folderDestination + "[scanner fakescan:buttons]\narchive = Folders\n",
         ":5: no [destination Folders] in the file"},
        {"button-pause = 1\n", ":1: Not a number of seconds from 0.25 to 0.5 for --button-pause"},
    };
    for (const auto& [text, expected] : cases) {
        const fs::path file = folder_ / "refused.conf";
        std::ofstream(file) << text;
        const ToolResult run =
            runCommand("TEMP='" + (folder_ / "state").string() + "' XDG_STATE_HOME='" +
                       (folder_ / "state").string() + "' timeout 30 '" +
                       (programFolder() / "NorvaneProSRV").string() + "' --config '" +
                       file.string() + "' --port 0 --escl-port 0 --no-announce");
        EXPECT_NE(run.exitCode, 0) << text;
        EXPECT_THAT(run.output, HasSubstr(file.string() + expected)) << text;
        EXPECT_THAT(run.output, ::testing::Not(HasSubstr(kToken))) << text;
        EXPECT_THAT(run.output, ::testing::Not(HasSubstr("listening"))) << text;
    }
}

// The web page's "Send to ...": the page lists the destinations by name, and a browser's
// document goes to one: as a PDF of every page where the destination takes PDF, as the pages'
// images otherwise, even when the pages are deleted while it waits; refused without the page's
// token, for no pages and for no such destination.
TEST_F(DestinationsEndToEnd, TheWebPageSendsItsDocumentToADestination) {
    const std::string pictures = (folder_ / "out/pictures").string();
    fs::create_directories(pictures);
    start(settings("http://127.0.0.1:9", "127.0.0.1:9",
                   "[destination Pictures]\nkind = folder\npath = " + pictures +
                       "\nformat = jpeg\nname = web-{n}-{page}\n"));
    httplib::Client http("127.0.0.1", esclPort_);
    const auto listed = http.Get("/api/destinations");
    ASSERT_TRUE(listed && listed->status == 200);
    EXPECT_EQ(listed->body,
              "{\"destinations\":[\"Folder\",\"Consume\",\"Paperless\",\"Mail\","
              "\"Command\",\"Pictures\"]}");

    const auto session = http.Get("/api/session");
    ASSERT_TRUE(session);
    const std::string cookie = session->get_header_value("Set-Cookie");
    const httplib::Headers web{{"Cookie", cookie.substr(0, cookie.find(';'))},
                               {"X-Norvane-Token", jsonField(session->body, "token")}};
    const auto sendTo = [&](const std::string& destination) {
        return http.Post("/api/send", web, "destination=" + destination,
                         "application/x-www-form-urlencoded");
    };
    EXPECT_EQ(sendTo("Folder")->status, 409) << "no pages yet";
    const std::string scanner = webScanner(http);
    for (const char* purpose : {"new", "add"}) {
        ASSERT_EQ(webScan(http, web, scanner, purpose), "") << standardError();
    }
    EXPECT_EQ(sendTo("Printer")->status, 404);
    const httplib::Headers noToken{{"Cookie", web.find("Cookie")->second}};
    EXPECT_EQ(
        http.Post("/api/send", noToken, "destination=Folder", "application/x-www-form-urlencoded")
            ->status,
        403);

    struct Case {
        const char* destination;
        fs::path folder;
        std::vector<std::string> names;
        bool deletePagesAtOnce;
    };
    // The last send's pages are deleted as soon as it is taken: it sends them all the same.
    const Case cases[] = {
        {"Folder", folder_ / "out/folder", {"Office scanner/scan-1.pdf"}, false},
        {"Pictures", pictures, {"web-1-1.png", "web-1-2.png"}, true},
    };
    const std::string secondPage = http.Get("/api/pages/2", web)->body;
    for (const Case& c : cases) {
        const auto asked = std::chrono::steady_clock::now();
        const auto sent = sendTo(c.destination);
        ASSERT_TRUE(sent && sent->status == 202) << (sent ? sent->body : "");
        if (c.deletePagesAtOnce) {
            EXPECT_EQ(http.Delete("/api/pages", web)->status, 200);
        }
        std::string state;
        ASSERT_TRUE(eventually([&] {
            const auto reply = http.Get("/api/send", web);
            state = reply ? jsonField(reply->body, "state") : "";
            return state != "sending";
        }));
        EXPECT_EQ(state, "sent") << c.destination;
        ASSERT_TRUE(eventually([&] { return visibleFiles(c.folder).size() == c.names.size(); }));
        std::cout << "[figure] web page to " << c.destination << ": \"Send\" to the file in "
                  << "its destination "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - asked)
                         .count()
                  << " ms\n";
        for (const std::string& name : c.names) {
            EXPECT_TRUE(fs::exists(c.folder / name)) << name;
        }
    }
    const std::string pdf = contentOf(folder_ / "out/folder/Office scanner/scan-1.pdf");
    EXPECT_TRUE(wholePdf(pdf));
    EXPECT_EQ(occurrences(pdf, "/Type /Page\n") + occurrences(pdf, "/Type /Page\r") +
                  occurrences(pdf, "/Type /Page "),
              2u)
        << "both pages";
    EXPECT_EQ(contentOf(pictures + "/web-1-2.png"), secondPage);
    EXPECT_TRUE(eventually([&] {
        return ::testing::Value(
            server_->logEntries(),
            ::testing::Contains(AllOf(HasSubstr("Delivered Office scanner/scan-1.pdf to Folder"),
                                      HasSubstr("for the web page at 127.0.0.1"))));
    })) << "the activity log tells the delivery";
}

}  // namespace
}  // namespace norvane::testing
