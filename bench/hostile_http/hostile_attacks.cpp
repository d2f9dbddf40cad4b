#include "bench/hostile_http/hostile_attacks.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/hostile_http/hostile_peers.h"
#include "bench/process_memory.h"
#include "tests/free_port.h"
#include "tests/server/e2e/raw_http.h"
#include "tests/server/e2e/server_process.h"
#include "tests/server/e2e/web_client.h"

namespace norvane::bench {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing::rawHttp;
using testing::RawReply;
using testing::RawRequest;
using testing::ServerProcess;
using testing::WebClient;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double megabytes(std::uint64_t kilobytes) {
    return static_cast<double>(kilobytes) / 1024.0;
}

std::uint64_t bytesIn(const fs::path& folder) {
    std::uint64_t bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code gone;
        if (entry->is_regular_file(gone)) {
            bytes += entry->file_size(gone);
        }
    }
    return bytes;
}

// A server of its own for one attack, on the SANE configuration in `sane`.
class Target {
  public:
    Target(const fs::path& sane, std::vector<std::string> arguments = {},
           ServerProcess::Options options = {}) {
        ::setenv("SANE_CONFIG_DIR", sane.c_str(), 1);
        port_ = testing::freeLoopbackPort();
        arguments.insert(arguments.begin(), {"--escl-port", std::to_string(port_)});
        server_ = std::make_unique<ServerProcess>(options, arguments);
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (rawHttp(port_, {.target = "/eSCL/ScannerCapabilities", .limit = milliseconds(2000)})
                    .status == 200) {
                return;
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
        std::fprintf(stderr, "the server under test offered no scanner\n");
        std::exit(1);
    }

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return server_->pid(); }
    ServerProcess& process() { return *server_; }
    long residentKb() const { return residentKilobytes(server_->pid()); }

  private:
    std::unique_ptr<ServerProcess> server_;
    std::uint16_t port_ = 0;
};

std::string jobSettings(int dpi, const char* format = "image/jpeg") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><scan:ScanSettings "
           "xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
           "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"><pwg:Version>2.63</pwg:Version>"
           "<pwg:InputSource>Platen</pwg:InputSource><scan:ColorMode>RGB24</scan:ColorMode>"
           "<scan:XResolution>" +
           std::to_string(dpi) + "</scan:XResolution><scan:YResolution>" + std::to_string(dpi) +
           "</scan:YResolution><pwg:DocumentFormatExt>" + format +
           "</pwg:DocumentFormatExt></scan:ScanSettings>";
}

RawReply postJob(std::uint16_t port, const std::string& from, int dpi,
                 std::vector<std::pair<std::string, std::string>> headers = {}) {
    if (headers.empty()) {
        headers = {{"Content-Type", "text/xml"}};
    }
    return rawHttp(port, {.method = "POST",
                          .target = "/eSCL/ScanJobs",
                          .headers = std::move(headers),
                          .body = jobSettings(dpi),
                          .from = from});
}

// The job's path from the Location of its creation.
std::string jobPath(const RawReply& created) {
    const std::string location = created.header("Location");
    const std::size_t at = location.find("/eSCL/ScanJobs/");
    return at == std::string::npos ? std::string() : location.substr(at);
}

void hosts(const AttackSettings& settings) {
    Target target(settings.saneFolder);
    const std::uint16_t port = target.port();
    const std::string evil = "evil.test:" + std::to_string(port);
    const auto asked = [&](const char* method, const char* path, const std::string& host,
                           std::uint16_t on) {
        RawRequest request{.method = method, .target = path, .headers = {{"Host", host}}};
        if (std::string(method) == "POST") {
            request.headers.emplace_back("Content-Type", "text/xml");
            request.body = jobSettings(75);
        }
        const RawReply reply = rawHttp(on, request);
        if (reply.status == 201) {
            rawHttp(on,
                    {.method = "DELETE", .target = jobPath(reply), .headers = {{"Host", host}}});
        }
        return reply.status;
    };
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    std::printf(
        "  Host evil.test (a rebound name): page %d, session %d, ScanJobs %d; scanner's own port: "
        "status %d\n",
        asked("GET", "/", evil, port), asked("GET", "/api/session", evil, port),
        asked("POST", "/eSCL/ScanJobs", evil, port),
        asked("GET", "/eSCL/ScannerStatus", "evil.test:" + std::to_string(port + 1), port + 1));
    std::printf("  own names: 127.0.0.1 %d, [::1] %d, localhost %d, %s.local %d, %s %d\n",
                asked("GET", "/eSCL/ScannerStatus", "127.0.0.1:" + std::to_string(port), port),
                asked("GET", "/eSCL/ScannerStatus", "[::1]:" + std::to_string(port), port),
                asked("GET", "/eSCL/ScannerStatus", "localhost:" + std::to_string(port), port),
                name, asked("GET", "/eSCL/ScannerStatus", std::string(name) + ".local", port), name,
                asked("GET", "/eSCL/ScannerStatus", name, port));
}

void origin(const AttackSettings& settings) {
    Target target(settings.saneFolder);
    const RawReply created = postJob(
        target.port(), "127.0.0.3", 75,
        {{"Origin", "http://evil.test:9999"}, {"Content-Type", "text/plain;charset=UTF-8"}});
    if (created.status == 201) {
        rawHttp(target.port(),
                {.method = "DELETE", .target = jobPath(created), .from = "127.0.0.3"});
    }
    const RawReply plain =
        postJob(target.port(), "127.0.0.3", 75, {{"Content-Type", "text/plain;charset=UTF-8"}});
    if (plain.status == 201) {
        rawHttp(target.port(), {.method = "DELETE", .target = jobPath(plain), .from = "127.0.0.3"});
    }
    std::printf(
        "  no-cors POST ScanJobs from a page of another site (Origin evil.test, text/plain): %d; "
        "text/plain without Origin: %d\n",
        created.status, plain.status);
}

void owners(const AttackSettings& settings) {
    Target target(settings.saneFolder);
    const std::uint16_t port = target.port();
    const RawReply created = postJob(port, "127.0.0.2", 75);
    const std::string job = jobPath(created);
    const std::string id = job.substr(job.rfind('/') + 1);
    const RawReply status = rawHttp(port, {.target = "/eSCL/ScannerStatus", .from = "127.0.0.3"});
    const RawReply taken = rawHttp(port, {.target = job + "/NextDocument", .from = "127.0.0.3"});
    const RawReply creators = rawHttp(port, {.target = job + "/NextDocument", .from = "127.0.0.2"});
    const RawReply deleted =
        rawHttp(port, {.method = "DELETE", .target = job, .from = "127.0.0.3"});
    std::printf(
        "  job of 127.0.0.2 (%d) seen from 127.0.0.3: its URI in ScannerStatus %s; NextDocument "
        "%d (%zu bytes); then the creator's NextDocument %d; DELETE from 127.0.0.3 %d\n",
        created.status, status.body.find(id) != std::string::npos ? "YES" : "no", taken.status,
        taken.body.size(), creators.status, deleted.status);
    rawHttp(port, {.method = "DELETE", .target = job, .from = "127.0.0.2"});
}

void sessions(const AttackSettings& settings) {
    Target target(settings.saneFolder);
    WebClient browser(target.port(), "127.0.0.2");
    browser.open();
    const std::string scanned = browser.scan("purpose=new&mode=color&resolution=75&format=jpg");
    RawRequest stolen{
        .target = "/api/scan", .headers = {{"Cookie", browser.cookie()}}, .from = "127.0.0.3"};
    std::printf(
        "  a browser at 127.0.0.2 scanned a page (%s), %d in its session; its cookie sent from "
        "127.0.0.3: %d\n",
        scanned.c_str(), browser.pageCount(), rawHttp(target.port(), stolen).status);
    int made = 0;
    for (const int count : {64, 200}) {
        const auto start = Clock::now();
        int refused = 0;
        for (int i = 0; i < count; ++i, ++made) {
            const std::string from = "127.0.1." + std::to_string(made % 25 + 1);
            refused +=
                rawHttp(target.port(), {.target = "/api/session", .from = from}).status == 200 ? 0
                                                                                               : 1;
        }
        std::printf(
            "  %3d cookieless GET /api/session from 25 other addresses in %.0f ms (%d refused): "
            "the browser's session %s, its pages %d\n",
            count, secondsSince(start) * 1000, refused, browser.pageCount() >= 0 ? "kept" : "GONE",
            std::max(0, browser.pageCount()));
    }
}

// Requests that each wait on a connection of their own, and when each was answered.
class Waiters {
  public:
    void add(std::function<RawReply()> request) {
        threads_.emplace_back([this, request = std::move(request)] {
            const RawReply reply = request();
            std::lock_guard lock(mutex_);
            replies_.push_back(reply);
        });
    }
    std::vector<RawReply> join() {
        for (auto& thread : threads_) {
            thread.join();
        }
        threads_.clear();
        return replies_;
    }
    std::size_t answered() {
        std::lock_guard lock(mutex_);
        return replies_.size();
    }

  private:
    std::mutex mutex_;
    std::vector<RawReply> replies_;
    std::vector<std::thread> threads_;
};

void rangeWaits(const AttackSettings& settings) {
    // A device that gives its page slowly: about 13 s for a 300 dpi colour page (of a flat
    // colour: the test backend's patterns come faster whatever the delay).
    const fs::path slow = settings.saneFolder / "slow";
    fs::create_directories(slow);
    std::ofstream(slow / "dll.conf") << "test\n";
    std::ofstream(slow / "test.conf") << "read-limit true\nread-limit-size 4096\n"
                                         "read-delay true\nread-delay-duration 50000\n";
    Target target(slow);
    const std::uint16_t port = target.port();
    const RawReply created = postJob(port, "127.0.0.2", 300);
    const std::string job = jobPath(created);
    const auto start = Clock::now();
    Waiters waiters;
    for (int i = 0; i < 16; ++i) {
        waiters.add([&] {
            return rawHttp(port, {.target = job + "/NextDocument",
                                  .headers = {{"Range", "bytes=0-99"}},
                                  .from = "127.0.0.2",
                                  .limit = milliseconds(120000)});
        });
    }
    std::this_thread::sleep_for(milliseconds(1000));
    const RawReply status = rawHttp(
        port,
        {.target = "/eSCL/ScannerStatus", .from = "127.0.0.3", .limit = milliseconds(120000)});
    const std::size_t rangesBefore = waiters.answered();
    const auto replies = waiters.join();
    const int parts = static_cast<int>(std::count_if(
        replies.begin(), replies.end(), [](const RawReply& r) { return r.status == 206; }));
    std::printf(
        "  16 Range requests waiting for a page: ScannerStatus from another address answered in "
        "%lld ms (%zu of them answered by then); the page whole after %.1f s, %d parts sent\n",
        static_cast<long long>(status.took.count()), rangesBefore, secondsSince(start), parts);
}

void pdfWaits(const AttackSettings& settings) {
    Target target(settings.saneFolder);
    const std::uint16_t port = target.port();
    WebClient browser(port, "127.0.0.4");
    browser.open();
    const auto scanning = Clock::now();
    const std::string fields =
        "mode=color&resolution=" + std::to_string(settings.pdfDpi) + "&format=jpg";
    for (int page = 0; page < settings.pdfPages; ++page) {
        const std::string state = browser.scan(
            (page == 0 ? "purpose=new&" : "purpose=add&") + fields, std::chrono::minutes(5));
        if (state != "done") {
            std::printf("  page %d: %s\n", page + 1, state.c_str());
            break;
        }
    }
    std::printf("  %d pages at %d dpi in one browser's document (scanned in %.0f s)\n",
                browser.pageCount(), settings.pdfDpi, secondsSince(scanning));
    const auto start = Clock::now();
    Waiters downloads;
    for (int i = 0; i < 8; ++i) {
        downloads.add([&] {
            RawRequest request{.target = "/api/document?format=pdf",
                               .headers = {{"Cookie", browser.cookie()}},
                               .from = "127.0.0.4",
                               .limit = std::chrono::minutes(10)};
            return rawHttp(port, request);
        });
    }
    std::this_thread::sleep_for(milliseconds(200));
    const RawReply status = rawHttp(
        port,
        {.target = "/eSCL/ScannerStatus", .from = "127.0.0.3", .limit = std::chrono::minutes(10)});
    const std::size_t doneBefore = downloads.answered();
    const auto replies = downloads.join();
    long long fastest = -1;
    long long slowest = 0;
    std::size_t bytes = 0;
    int whole = 0;
    for (const RawReply& reply : replies) {
        if (reply.status != 200) {
            std::printf("  a download was answered %d: %s\n", reply.status, reply.body.c_str());
        }
        const long long took = reply.took.count();
        fastest = fastest < 0 ? took : std::min(fastest, took);
        slowest = std::max(slowest, static_cast<long long>(reply.took.count()));
        whole += reply.status == 200 && reply.body.starts_with("%PDF") ? 1 : 0;
        bytes = std::max(bytes, reply.body.size());
    }
    std::printf(
        "  8 PDF downloads at once: done after %.1f to %.1f s (%d whole, %.1f MB each); "
        "ScannerStatus from another address meanwhile: %lld ms (%zu downloads done by then); all "
        "in %.1f s\n",
        fastest / 1000.0, slowest / 1000.0, whole, bytes / 1048576.0,
        static_cast<long long>(status.took.count()), doneBefore, secondsSince(start));
}

void pdfMemory(const AttackSettings& settings) {
    Target target(settings.saneFolder);
    const std::uint16_t port = target.port();
    std::vector<WebClient> browsers;
    const auto scanning = Clock::now();
    for (int i = 0; i < 12; ++i) {
        browsers.emplace_back(port, "127.0.2." + std::to_string(i + 1));
        browsers.back().open();
        const std::string state = browsers.back().scan(
            "purpose=new&mode=color&resolution=1200&format=jpg", std::chrono::minutes(5));
        if (state != "done") {
            std::printf("  a 1200 dpi page: %s\n", state.c_str());
            return;
        }
    }
    std::this_thread::sleep_for(milliseconds(3000));
    std::printf("  12 browsers with a 1200 dpi colour page each (scanned in %.0f s)\n",
                secondsSince(scanning));
    std::size_t next = 0;
    for (const int count : {4, 8}) {
        const long before = target.residentKb();
        resetPeakMemory(std::to_string(target.pid()));
        Waiters downloads;
        for (int i = 0; i < count; ++i) {
            const WebClient& browser = browsers[next++];
            downloads.add([&browser, port] {
                return rawHttp(port, {.target = "/api/document?format=pdf",
                                      .headers = {{"Cookie", browser.cookie()}},
                                      .from = browser.from(),
                                      .limit = std::chrono::minutes(10)});
            });
        }
        const auto start = Clock::now();
        const auto replies = downloads.join();
        const double took = secondsSince(start);
        const std::uint64_t peak = peakMemoryKib(std::to_string(target.pid()));
        std::this_thread::sleep_for(milliseconds(3000));
        const long after = target.residentKb();
        const int whole =
            static_cast<int>(std::count_if(replies.begin(), replies.end(), [](const RawReply& r) {
                return r.status == 200 && r.body.starts_with("%PDF");
            }));
        std::printf(
            "  %d PDFs at once (%d whole, %.1f s): %.1f MB before, %.1f MB peak, %.1f MB 3 s "
            "after (%+.1f)\n",
            count, whole, took, megabytes(before), megabytes(peak), megabytes(after),
            megabytes(after - before));
    }
}

void disk(const AttackSettings& settings) {
    std::vector<std::string> limits;
    if (settings.withLimits) {
        limits = {"--web-storage", "400", "--web-storage-per-address", "100"};
    }
    {
        Target target(settings.saneFolder, limits);
        const fs::path temp = target.process().tempFolder();
        WebClient browser(target.port(), "127.0.0.5");
        browser.open();
        const auto start = Clock::now();
        std::string state = "done";
        int pages = 0;
        for (; pages < 40 && state == "done"; ++pages) {
            state = browser.scan(std::string(pages == 0 ? "purpose=new" : "purpose=add") +
                                     "&mode=color&resolution=600&format=jpg",
                                 std::chrono::minutes(5));
        }
        std::printf(
            "  one address adding 600 dpi pages%s: %d pages kept, %.0f MB in TEMP after %.0f s, "
            "then %s\n",
            settings.withLimits ? " (100 MB for one address)" : "", browser.pageCount(),
            bytesIn(temp) / 1048576.0, secondsSince(start),
            state == "done" ? "still taken" : state.c_str());
    }
    Target target(settings.saneFolder);
    const fs::path temp = target.process().tempFolder();
    WebClient browser(target.port(), "127.0.0.6");
    browser.open();
    for (int page = 0; page < 10; ++page) {
        browser.scan(std::string(page == 0 ? "purpose=new" : "purpose=add") +
                     "&mode=color&resolution=300&format=jpg");
    }
    const std::uint64_t pages = bytesIn(temp);
    // Slow readers: each asks for the PDF and reads nothing.
    std::vector<int> readers;
    const std::string request = testing::requestText(
        target.port(),
        {.target = "/api/document?format=pdf", .headers = {{"Cookie", browser.cookie()}}});
    for (int i = 0; i < 16; ++i) {
        const int socket = testing::connectFrom("127.0.0.6", target.port());
        ::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
        readers.push_back(socket);
    }
    std::this_thread::sleep_for(milliseconds(8000));
    std::printf("  16 slow readers of one browser's PDF (10 pages, %.1f MB): %.1f MB in TEMP\n",
                pages / 1048576.0, bytesIn(temp) / 1048576.0);
    for (const int socket : readers) {
        ::close(socket);
    }
}

// A client on one keep-alive connection: a request, then its answer read by its length.
class KeepAlive {
  public:
    KeepAlive(const std::string& from, std::uint16_t port)
        : socket_(testing::connectFrom(from, port)), port_(port) {}
    ~KeepAlive() { ::close(socket_); }

    RawReply ask(const std::string& method, const std::string& target, const std::string& body) {
        std::string text = method + " " + target +
                           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
        if (method == "POST") {
            text +=
                "Content-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        }
        text += "\r\n" + body;
        ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL);
        std::string bytes;
        char buffer[4096];
        while (true) {
            const std::size_t head = bytes.find("\r\n\r\n");
            if (head != std::string::npos) {
                const RawReply reply = testing::parseReply(bytes);
                const std::size_t length = std::stoul("0" + reply.header("Content-Length"));
                if (bytes.size() >= head + 4 + length) {
                    return reply;
                }
            }
            const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return {};
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }

  private:
    int socket_;
    std::uint16_t port_;
};

void churn(const AttackSettings& settings) {
    Target target(settings.saneFolder);
    const long before = target.residentKb();
    KeepAlive client("127.0.0.2", target.port());
    const auto start = Clock::now();
    int jobs = 0;
    while (secondsSince(start) < 20) {
        const RawReply created = client.ask("POST", "/eSCL/ScanJobs", jobSettings(75));
        if (created.status != 201) {
            continue;
        }
        client.ask("DELETE", jobPath(created), "");
        ++jobs;
    }
    const RawReply status = rawHttp(target.port(), {.target = "/eSCL/ScannerStatus"});
    const long after = target.residentKb();
    std::size_t listed = 0;
    for (std::size_t at = status.body.find("<scan:JobInfo>"); at != std::string::npos;
         at = status.body.find("<scan:JobInfo>", at + 1)) {
        ++listed;
    }
    std::printf(
        "  %d jobs made and deleted in 20 s: ScannerStatus %.1f KB (%zu jobs listed); server "
        "%.1f MB before, %.1f MB after (%+.1f)\n",
        jobs, status.body.size() / 1024.0, listed, megabytes(before), megabytes(after),
        megabytes(after - before));
}

// Opens a TLS connection from `source` and sends the ClientHello, nothing more.
struct HelloOnly {
    int socket = -1;
    SSL* ssl = nullptr;
};

HelloOnly sendClientHello(SSL_CTX* context, const std::string& source, std::uint16_t port) {
    HelloOnly hello;
    hello.socket = testing::connectFrom(source, port);
    if (hello.socket < 0) {
        return hello;
    }
    ::fcntl(hello.socket, F_SETFL, ::fcntl(hello.socket, F_GETFL) | O_NONBLOCK);
    hello.ssl = SSL_new(context);
    SSL_set_fd(hello.ssl, hello.socket);
    SSL_connect(hello.ssl);  // writes the ClientHello, then wants the server's answer
    return hello;
}

void tls(const AttackSettings& settings) {
    Target target(settings.saneFolder);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    const long start = target.residentKb();
    for (int round = 1; round <= 3; ++round) {
        const long before = target.residentKb();
        std::vector<HelloOnly> hellos;
        for (int i = 0; i < 127; ++i) {
            hellos.push_back(
                sendClientHello(context, "127.0.3." + std::to_string(i / 16 + 1), target.port()));
        }
        std::this_thread::sleep_for(milliseconds(2000));
        const long during = target.residentKb();
        for (HelloOnly& hello : hellos) {
            SSL_free(hello.ssl);
            ::close(hello.socket);
        }
        std::this_thread::sleep_for(milliseconds(3000));
        const long after = target.residentKb();
        std::printf(
            "  round %d: 127 TLS connections stopped after their ClientHello: %.1f MB before, "
            "%.1f MB while open, %.1f MB 3 s after they closed (%+.1f, %+.1f since the start)\n",
            round, megabytes(before), megabytes(during), megabytes(after),
            megabytes(after - before), megabytes(after - start));
    }
    SSL_CTX_free(context);
}

// The server started by hand, for starts that may hang: whether it listened within `limit`, and
// whether SIGTERM then ended it within 5 s (it is killed otherwise).
struct StartOutcome {
    bool listened = false;
    double seconds = 0;
    bool stopped = false;
    std::string standardError;
};

StartOutcome startByHand(const fs::path& root, std::chrono::seconds limit) {
    fs::create_directories(root / "temp");
    fs::create_directories(root / "config");
    int output[2];
    if (::pipe(output) != 0) {
        std::exit(1);
    }
    const std::string program = (testing::programFolder() / "NorvaneProSRV").string();
    const std::string errors = (root / "stderr.txt").string();
    const auto started = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        if (std::freopen(errors.c_str(), "w", stderr) == nullptr) {
            ::_exit(126);
        }
        ::setenv("TEMP", (root / "temp").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        ::unsetenv("STATE_DIRECTORY");
        const std::string port = std::to_string(testing::freeLoopbackPort());
        ::execl(program.c_str(), program.c_str(), "--headless", "--port", "0", "--escl-port",
                port.c_str(), "--no-announce", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    StartOutcome outcome;
    std::string seen;
    while (Clock::now() - started < limit && seen.find("serving eSCL") == std::string::npos) {
        pollfd wait{output[0], POLLIN, 0};
        if (::poll(&wait, 1, 100) > 0) {
            char chunk[256];
            const ssize_t n = ::read(output[0], chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            seen.append(chunk, static_cast<std::size_t>(n));
        }
    }
    outcome.listened = seen.find("serving eSCL") != std::string::npos;
    outcome.seconds = secondsSince(started);
    ::kill(pid, SIGTERM);
    const auto stopping = Clock::now();
    int status = 0;
    while (Clock::now() - stopping < std::chrono::seconds(5)) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            outcome.stopped = true;
            break;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    if (!outcome.stopped) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(output[0]);
    std::ifstream text(errors);
    outcome.standardError.assign(std::istreambuf_iterator<char>(text), {});
    return outcome;
}

void keyFiles(const AttackSettings& settings) {
    ::setenv("SANE_CONFIG_DIR", settings.saneFolder.c_str(), 1);
    const fs::path root = settings.saneFolder / "key-files";
    fs::remove_all(root);
    fs::create_directories(root / "state" / "norvane");
    ::mkfifo((root / "state" / "norvane" / "tls-key.pem").c_str(), 0600);
    const StartOutcome fifo = startByHand(root, std::chrono::seconds(10));
    std::printf("  a FIFO at tls-key.pem: %s; SIGTERM then %s\n",
                fifo.listened
                    ? ("served after " + std::to_string(fifo.seconds).substr(0, 4) + " s").c_str()
                    : "NOT served within 10 s (the start hangs)",
                fifo.stopped ? "ended it" : "did NOTHING (killed)");
    const fs::path key = root / "state" / "norvane" / "tls-key.pem";
    fs::permissions(key, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    const StartOutcome shared = startByHand(root, std::chrono::seconds(10));
    struct stat status {};
    ::stat(key.c_str(), &status);
    std::printf("  a tls-key.pem every user may read: after the start its mode is %03o%s\n",
                status.st_mode & 0777,
                shared.standardError.find("readable by the server's user only") != std::string::npos
                    ? ", and the server said so"
                    : "");
    fs::remove_all(root);
}

}  // namespace

void runAttacks(const AttackSettings& settings, const std::string& name) {
    const std::vector<std::pair<const char*, std::function<void()>>> attacks = {
        {"hosts", [&] { hosts(settings); }},
        {"origin", [&] { origin(settings); }},
        {"owners", [&] { owners(settings); }},
        {"sessions", [&] { sessions(settings); }},
        {"waits",
         [&] {
             rangeWaits(settings);
             pdfWaits(settings);
         }},
        {"pdf-memory", [&] { pdfMemory(settings); }},
        {"disk", [&] { disk(settings); }},
        {"churn", [&] { churn(settings); }},
        {"tls", [&] { tls(settings); }},
        {"key-files", [&] { keyFiles(settings); }},
    };
    for (const auto& [attack, run] : attacks) {
        if (name.empty() || name == attack) {
            std::printf("%s:\n", attack);
            run();
        }
    }
}

}  // namespace norvane::bench
