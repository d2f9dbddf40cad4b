// The server's HTTP side against strangers and against peers that would starve it: the real
// server on SANE's test backend, driven over loopback from several 127.x addresses, each playing
// another peer on the network, or a web page of another site in a visitor's browser.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/eventually.h"
#include "tests/free_port.h"
#include "tests/server/e2e/raw_http.h"
#include "tests/server/e2e/server_process.h"
#include "tests/server/e2e/web_client.h"

namespace norvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kClient = "127.0.0.2";
constexpr const char* kStranger = "127.0.0.3";

std::string jobSettings(int dpi = 75) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><scan:ScanSettings "
           "xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
           "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"><pwg:Version>2.63</pwg:Version>"
           "<pwg:InputSource>Platen</pwg:InputSource><scan:ColorMode>RGB24</scan:ColorMode>"
           "<scan:XResolution>" +
           std::to_string(dpi) + "</scan:XResolution><scan:YResolution>" + std::to_string(dpi) +
           "</scan:YResolution><pwg:DocumentFormatExt>image/jpeg</pwg:DocumentFormatExt>"
           "</scan:ScanSettings>";
}

std::string jobPathOf(const RawReply& created) {
    const std::string location = created.header("Location");
    const std::size_t at = location.find("/eSCL/ScanJobs/");
    return at == std::string::npos ? std::string() : location.substr(at);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::string hostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

class HostileHttpE2E : public ::testing::Test {
  protected:
    void TearDown() override {
        if (server_) {
            EXPECT_EQ(server_->stop(), 0);
        }
        if (!sane_.empty()) {
            fs::remove_all(sane_);
        }
    }

    // SANE's test backend with these lines in its test.conf, in place of the tests' own.
    void useDevice(const std::string& testConf) {
        sane_ = fs::temp_directory_path() / ("norvane-hostile-sane-" + std::to_string(::getpid()));
        fs::create_directories(sane_);
        std::ofstream(sane_ / "dll.conf") << "test\n";
        std::ofstream(sane_ / "test.conf") << testConf;
        ::setenv("SANE_CONFIG_DIR", sane_.c_str(), 1);
    }

    void start(std::vector<std::string> arguments = {}, ServerProcess::Options options = {}) {
        port_ = freeLoopbackPort();
        arguments.insert(arguments.begin(), {"--escl-port", std::to_string(port_)});
        server_ = std::make_unique<ServerProcess>(options, arguments);
        ASSERT_TRUE(eventually([&] { return get("/eSCL/ScannerCapabilities").status == 200; }, 20s))
            << "the server offered no scanner";
    }

    RawReply get(const std::string& path, const std::string& from = kClient) const {
        return rawHttp(port_, {.target = path, .from = from});
    }

    RawReply post(std::vector<std::pair<std::string, std::string>> headers,
                  const std::string& from = kClient, int dpi = 75) const {
        return rawHttp(port_, {.method = "POST",
                               .target = "/eSCL/ScanJobs",
                               .headers = std::move(headers),
                               .body = jobSettings(dpi),
                               .from = from});
    }

    RawReply erase(const std::string& job, const std::string& from = kClient) const {
        return rawHttp(port_, {.method = "DELETE", .target = job, .from = from});
    }

    std::unique_ptr<ServerProcess> server_;
    std::uint16_t port_ = 0;
    fs::path sane_;
};

// A page whose own name a web site made point at the server (DNS rebinding) reaches it with that
// name in Host, on every port: it gets nothing there, neither the page nor a job. The server's
// addresses and names, and a name the administrator added, are served.
TEST_F(HostileHttpE2E, ARequestForAnotherNameIsRefusedOnEveryPort) {
    start({"--http-host", "scan.example.org"});
    const std::string base = std::to_string(port_);
    const std::uint16_t scannersPort = port_ + 1;
    const std::string own = std::to_string(scannersPort);
    std::string upper = hostName();
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const struct {
        const char* what;
        std::uint16_t port;
        std::string host;
        const char* method;
        const char* path;
        int status;
    } cases[] = {
        {"the page under a rebound name", port_, "evil.test:" + base, "GET", "/", 421},
        {"a session under it", port_, "evil.test:" + base, "GET", "/api/session", 421},
        {"a job under it", port_, "evil.test:" + base, "POST", "/eSCL/ScanJobs", 421},
        {"a scanner's own port under it", scannersPort, "evil.test:" + own, "GET",
         "/eSCL/ScannerStatus", 421},
        {"a name that ends in ours", port_, "evil." + hostName() + ".local:" + base, "GET", "/",
         421},
        {"another host's address", port_, "192.0.2.1:" + base, "GET", "/eSCL/ScannerStatus", 421},
        {"a malformed Host", port_, "127.0.0.1:80x", "GET", "/eSCL/ScannerStatus", 421},
        {"the loopback address", port_, "127.0.0.1:" + base, "GET", "/eSCL/ScannerStatus", 200},
        {"the IPv6 loopback", port_, "[::1]:" + base, "GET", "/eSCL/ScannerStatus", 200},
        {"localhost", port_, "localhost:" + base, "GET", "/api/session", 200},
        {"NAME.local", port_, hostName() + ".local:" + base, "GET", "/", 200},
        {"the host name, in capitals, fully qualified", port_, upper + ".:" + base, "GET",
         "/eSCL/ScannerStatus", 200},
        {"a name the administrator added", port_, "scan.example.org:" + base, "GET", "/", 200},
        {"a scanner's own port under NAME.local", scannersPort, hostName() + ".local:" + own, "GET",
         "/eSCL/ScannerStatus", 200},
    };
    for (const auto& c : cases) {
        RawRequest request{.method = c.method, .target = c.path, .headers = {{"Host", c.host}}};
        if (std::string(c.method) == "POST") {
            request.headers.emplace_back("Content-Type", "text/xml");
            request.body = jobSettings();
        }
        const RawReply reply = rawHttp(c.port, request);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << c.host;
    }
    const RawReply status = get("/eSCL/ScannerStatus");
    EXPECT_EQ(occurrences(status.body, "<scan:JobInfo>"), 0U) << "the refused POST made no job";
    EXPECT_NE(status.body.find("Idle"), std::string::npos);
}

// A web page of another site can make a visitor's browser send a simple POST (no-cors, text/plain)
// to the eSCL port: it makes no job. eSCL clients send no Origin, and SANE's escl backend sends
// its XML as a form's type.
TEST_F(HostileHttpE2E, AWebPageOfAnotherSiteMakesNoJob) {
    start();
    const std::string own = "http://127.0.0.1:" + std::to_string(port_);
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
    } cases[] = {
        {"no-cors POST of another site",
         {{"Origin", "http://evil.test:8080"}, {"Content-Type", "text/plain;charset=UTF-8"}},
         403},
        {"another site's Origin with XML",
         {{"Origin", "http://evil.test"}, {"Content-Type", "text/xml"}},
         403},
        {"a sandboxed page's null Origin", {{"Origin", "null"}, {"Content-Type", "text/xml"}}, 403},
        {"text/plain without Origin", {{"Content-Type", "text/plain"}}, 415},
        {"a form's parts", {{"Content-Type", "multipart/form-data; boundary=x"}}, 415},
        {"an eSCL client", {{"Content-Type", "text/xml"}}, 201},
        {"SANE's escl backend", {{"Content-Type", "application/x-www-form-urlencoded"}}, 201},
        {"the server's own page", {{"Origin", own}, {"Content-Type", "text/xml"}}, 201},
    };
    for (const auto& c : cases) {
        const RawReply reply = post(c.headers);
        EXPECT_EQ(reply.status, c.status) << c.what;
        if (reply.status == 201) {
            EXPECT_EQ(erase(jobPathOf(reply)).status, 200) << c.what;
        }
    }
    const RawReply status = rawHttp(
        port_, {.target = "/eSCL/ScannerStatus", .headers = {{"Origin", "http://evil.test"}}});
    EXPECT_EQ(status.status, 403);
}

// Another address cannot take a job's page, cancel it, or even see where it is: the job answers
// the address that made it.
TEST_F(HostileHttpE2E, AJobAnswersTheAddressThatMadeIt) {
    start();
    const RawReply created = post({{"Content-Type", "text/xml"}});
    ASSERT_EQ(created.status, 201);
    const std::string job = jobPathOf(created);
    const std::string id = job.substr(job.rfind('/') + 1);

    const RawReply seen = get("/eSCL/ScannerStatus", kStranger);
    EXPECT_EQ(occurrences(seen.body, "<scan:JobInfo>"), 1U) << "the job is there, as a job";
    EXPECT_EQ(seen.body.find(id.substr(0, 8)), std::string::npos) << "neither URI nor UUID";
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", job + "/NextDocument"}, {"GET", job + "/ScanImageInfo"}, {"DELETE", job}}) {
        EXPECT_EQ(rawHttp(port_, {.method = method, .target = path, .from = kStranger}).status, 404)
            << method << " " << path;
    }

    EXPECT_NE(get("/eSCL/ScannerStatus").body.find(job), std::string::npos);
    EXPECT_EQ(get(job + "/ScanImageInfo").status, 200);
    const RawReply page = get(job + "/NextDocument");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.starts_with("\xFF\xD8")) << "the creator's page, a JPEG";
    EXPECT_EQ(erase(job).status, 200);
}

// A person's pages survive any number of cookieless sessions, from other addresses or from a
// hostile page in the person's own browser (which sends no cookie cross-site), and the session's
// cookie opens nothing from another address.
TEST_F(HostileHttpE2E, ABrowsersPagesOutliveCookielessSessionsAndItsCookieStaysHome) {
    start();
    WebClient browser(port_, kClient);
    ASSERT_EQ(browser.open(), 200);
    ASSERT_EQ(browser.scan("purpose=new&mode=color&resolution=75&format=jpg"), "done");
    ASSERT_EQ(browser.pageCount(), 1);

    RawRequest stolen{.target = "/api/pages/1", .headers = {{"Cookie", browser.cookie()}}};
    stolen.from = kStranger;
    EXPECT_EQ(rawHttp(port_, stolen).status, 403);

    for (int i = 0; i < 200; ++i) {
        const std::string from = "127.0.1." + std::to_string(i % 25 + 1);
        ASSERT_EQ(get("/api/session", from).status, 200) << i;
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(get("/api/session", kClient).status, 200) << i;
    }
    EXPECT_EQ(browser.pageCount(), 1);
    const RawReply page = browser.call("GET", "/api/pages/1");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "image/jpeg");
}

// Requests that wait for a page take no handler thread: with sixteen of them waiting for a page
// to be whole (more than the threads there are), the status is answered to anyone at once.
TEST_F(HostileHttpE2E, RequestsWaitingForAPageStallNobody) {
    // A few seconds for a 150 dpi colour page.
    useDevice(
        "read-limit true\nread-limit-size 16384\nread-delay true\n"
        "read-delay-duration 40000\n");
    start();
    const RawReply created = post({{"Content-Type", "text/xml"}}, kClient, 150);
    ASSERT_EQ(created.status, 201);
    const std::string job = jobPathOf(created);
    std::mutex repliesMutex;
    std::vector<RawReply> parts;
    std::vector<std::thread> waiting;
    for (int i = 0; i < 16; ++i) {
        waiting.emplace_back([&] {
            const RawReply reply = rawHttp(port_, {.target = job + "/NextDocument",
                                                   .headers = {{"Range", "bytes=0-99"}},
                                                   .from = kClient,
                                                   .limit = 120s});
            std::lock_guard lock(repliesMutex);
            parts.push_back(reply);
        });
    }
    // The page is under way once one of them asked for it. (The client's address has its
    // sixteen connections open.)
    ASSERT_TRUE(eventually(
        [&] {
            return get("/eSCL/ScannerStatus", kStranger).body.find("JobScanning") !=
                   std::string::npos;
        },
        20s));
    const RawReply status = get("/eSCL/ScannerStatus", kStranger);
    std::size_t partsBefore = 0;
    {
        std::lock_guard lock(repliesMutex);
        partsBefore = parts.size();
    }
    for (auto& thread : waiting) {
        thread.join();
    }
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(partsBefore, 0U) << "the status came only once the page was whole";
    ASSERT_EQ(parts.size(), 16U);
    for (const RawReply& part : parts) {
        EXPECT_EQ(part.status, 206);
        EXPECT_EQ(part.body.size(), 100U);
    }
    EXPECT_EQ(erase(job).status, 200);
}

// The pages of one address stay within its share of the disk, and the scan that would pass it
// is told so in words the page shows; another address still has its own share. Downloads of a
// document, however many, make one file of it.
TEST_F(HostileHttpE2E, OneAddressCannotFillTheDisk) {
    useDevice("test-picture \"Color pattern\"\n");
    start({"--web-storage", "40", "--web-storage-per-address", "4"});
    const fs::path temp = server_->tempFolder();
    const auto webBytes = [&] {
        std::uint64_t bytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(temp)) {
            if (entry.is_regular_file() &&
                entry.path().parent_path().filename().string().starts_with("web-")) {
                bytes += entry.file_size();
            }
        }
        return bytes;
    };
    WebClient filler(port_, kClient);
    ASSERT_EQ(filler.open(), 200);
    std::string state = filler.scan("purpose=new&mode=color&resolution=300&format=jpg");
    for (int page = 1; page < 40 && state == "done"; ++page) {
        state = filler.scan("purpose=add&mode=color&resolution=300&format=jpg");
    }
    EXPECT_TRUE(state == "room" || state == "refused 507 room") << state;
    EXPECT_GE(filler.pageCount(), 1);
    EXPECT_LE(webBytes(), 4U << 20);

    WebClient other(port_, kStranger);
    ASSERT_EQ(other.open(), 200);
    ASSERT_EQ(other.scan("purpose=new&mode=color&resolution=75&format=jpg"), "done");
    std::vector<int> readers;
    const std::string request = requestText(
        port_, {.target = "/api/document?format=pdf", .headers = {{"Cookie", other.cookie()}}});
    for (int i = 0; i < 4; ++i) {
        readers.push_back(connectFrom(kStranger, port_));
        ASSERT_GE(readers.back(), 0);
        ASSERT_EQ(::send(readers.back(), request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
    }
    const auto documents = [&] {
        std::size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(temp)) {
            count += entry.path().filename().string().starts_with("document-") ? 1 : 0;
        }
        return count;
    };
    // Each download would have written a file of its own; the first one's is sent to all.
    const RawReply whole = other.call("GET", "/api/document?format=pdf");
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body.starts_with("%PDF-"));
    EXPECT_EQ(documents(), 1U);
    for (const int reader : readers) {
        ::close(reader);
    }
}

// Jobs made and ended in a loop leave a few of them in the status, not all, and take no other
// client's job away.
TEST_F(HostileHttpE2E, EndedJobsDoNotPileUpInTheStatus) {
    start();
    const RawReply others = post({{"Content-Type", "text/xml"}}, kStranger);
    ASSERT_EQ(others.status, 201);
    ASSERT_EQ(erase(jobPathOf(others), kStranger).status, 200);
    for (int i = 0; i < 300; ++i) {
        const RawReply created = post({{"Content-Type", "text/xml"}});
        ASSERT_EQ(created.status, 201) << i;
        ASSERT_EQ(erase(jobPathOf(created)).status, 200) << i;
    }
    // Eight kept, the one that ended since, and the other client's.
    const RawReply status = get("/eSCL/ScannerStatus");
    EXPECT_LE(occurrences(status.body, "<scan:JobInfo>"), 10U);
    EXPECT_LT(status.body.size(), 64U * 1024);
    EXPECT_NE(status.body.find("Canceled"), std::string::npos);
    EXPECT_EQ(get(jobPathOf(others) + "/ScanImageInfo", kStranger).status, 200);
}

// A FIFO planted at the name of the server's key held its start for good (and SIGTERM with it);
// now the server makes a key of its own there and serves.
TEST_F(HostileHttpE2E, AFifoAtTheKeysNameHoldsNothingUp) {
    const fs::path state =
        fs::temp_directory_path() / ("norvane-hostile-state-" + std::to_string(::getpid()));
    fs::remove_all(state);
    fs::create_directories(state / "norvane");
    const fs::path key = state / "norvane" / "tls-key.pem";
    ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
    start({}, {.stateFolder = state});
    EXPECT_TRUE(fs::is_regular_file(key));
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(server_->stop(), 0);
    server_.reset();
    fs::remove_all(state);
}

}  // namespace
}  // namespace norvane::testing
