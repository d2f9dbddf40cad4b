/*
 * Runs the HTTP service on a loopback port against a fake scanner and plays its client with
 * httplib. The usual path is to wait until the catalog has looked at the device, post settings to
 * /eSCL/ScanJobs, cut the job's path out of the Location header and fetch pages from its
 * NextDocument. Results show in the replies, the shared ScannerClaim, the calls the fake records
 * and the log. Time is either shortened through the job timeout or simulated by giving reapAt a
 * later moment. Tests that need a page held midway use scanners that block inside
 * acquireToImageFile.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/escl/escl_service.h"
#include "server/site/site.h"
#include "tests/eventually.h"
#include "tests/fakes/fake_scanner.h"
#include "tests/free_port.h"

namespace norvane::server::site {
namespace {

using namespace std::chrono_literals;
using escl::EsclService;
using testing::eventually;

// The fake layer, describing a flatbed with a feeder.
class DescribedScanner : public testing::FakeScanner {
  public:
    // The call is recorded like the others, so a look at the device shows up in the call counts.
    // The resolutions listed here decide which jobs are possible: 150 dpi is accepted, 600 is
    // refused.
    std::optional<SourceDescription> describeSource() override {
        calls.push_back("describeSource");
        SourceDescription description;
        description.pixelTypes = {kPixelGray, kPixelRgb};
        description.resolutions = {75, 150, 300};
        description.feeder = true;
        description.width = 8.5;
        description.height = 11.0;
        return description;
    }
};

// The smallest job request these tests need: a source, a colour mode and one resolution used for
// both directions. No document format is named, and the service then delivers image/jpeg.
std::string settings(const std::string& source = "Platen", int dpi = 150) {
    return "<scan:ScanSettings xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
           "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\">"
           "<pwg:InputSource>" +
           source + "</pwg:InputSource><scan:ColorMode>RGB24</scan:ColorMode>" +
           "<scan:XResolution>" + std::to_string(dpi) + "</scan:XResolution><scan:YResolution>" +
           std::to_string(dpi) + "</scan:YResolution></scan:ScanSettings>";
}

// The job timeout is the service's own unless a test is about it: a shorter one would end the
// jobs of the other tests on a loaded machine between their requests.
class EsclServiceTest : public ::testing::Test {
  protected:
    explicit EsclServiceTest(std::chrono::milliseconds jobTimeout = Site::kDefaultJobTimeout)
        : jobTimeout_(jobTimeout) {}

    // The catalog looks at the device in the background after the start. Waiting for it here keeps
    // those calls out of the tests, and callsBefore_ is read last so that it includes them.
    void SetUp() override {
        scanner_.pages.assign(3, testing::FakeScanner::Page{});
        service_.start(testing::freeLoopbackPort());
        client_ = std::make_unique<httplib::Client>("127.0.0.1", service_.port());
        ASSERT_TRUE(service_.catalog().awaitComplete(5s));
        ASSERT_EQ(service_.catalog().devices().size(), 1U);
        callsBefore_ = scanner_.calls.size();
    }

    // Calls made since SetUp finished, without those the catalog made to describe the device.
    std::size_t scannerCallsSinceStart() const { return scanner_.calls.size() - callsBefore_; }
    // Returns a copy taken under the lock, because the service may be adding entries while a test
    // looks at them.
    std::vector<std::string> log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    const std::chrono::milliseconds jobTimeout_;
    DescribedScanner scanner_;
    ScannerClaim claim_{50ms};
    std::mutex logMutex_;
    std::vector<std::string> log_;
    // Declared after the scanner, the claim, the log and the timeout because its constructor uses
    // them. Members are destroyed in reverse order, so the service also goes before the objects it
    // refers to.
    Site service_{scanner_, claim_, [] { return std::vector<std::string>{"Fake Scanner A"}; },
                  [this](std::string_view text) {
                      std::lock_guard lock(logMutex_);
                      log_.emplace_back(text);
                  },
                  jobTimeout_};
    std::size_t callsBefore_ = 0;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(EsclServiceTest, RequestsOutsideTheProtocolNeverReachTheScanner) {
    // The statuses tell the kinds of refusal apart: 404 for an unknown path, job or method, 400
    // for a body that is not XML or names an unknown source, 413 for one byte more than the
    // largest body, and 409 for well-formed settings the device cannot meet, here 600 dpi when it
    // offers 75, 150 and 300.
    const struct {
        const char* method;
        const char* path;
        std::string body;
        int status;
    } cases[] = {
        {"GET", "/eSCL/ScannerCapabilities", "", 200},
        {"GET", "/eSCL/ScannerStatus", "", 200},
        {"GET", "/", "", 200},
        {"GET", "/eSCL", "", 404},
        {"GET", "/eSCL/2/ScannerCapabilities", "", 404},
        {"GET", "/eSCLx/ScannerCapabilities", "", 404},
        {"GET", "/eSCL/../../etc/passwd", "", 404},
        {"GET", "/eSCL/ScanJobs/unknown/NextDocument", "", 404},
        {"DELETE", "/eSCL/ScanJobs/unknown", "", 404},
        {"DELETE", "/eSCL/ScannerStatus", "", 404},
        {"POST", "/eSCL/ScannerStatus", settings(), 404},
        {"PUT", "/eSCL/ScanJobs", settings(), 404},
        {"POST", "/eSCL/ScanJobs", "<not xml", 400},
        {"POST", "/eSCL/ScanJobs", std::string(Site::kLargestBody + 1, ' '), 413},
        {"POST", "/eSCL/ScanJobs", settings("Platen", 600), 409},
        {"POST", "/eSCL/ScanJobs", settings("Camera"), 400},
    };
    for (const auto& c : cases) {
        const std::string method = c.method;
        const auto send = [&] {
            if (method == "GET") {
                return client_->Get(c.path);
            }
            if (method == "DELETE") {
                return client_->Delete(c.path);
            }
            if (method == "POST") {
                return client_->Post(c.path, c.body, "text/xml");
            }
            return client_->Put(c.path, c.body, "text/xml");
        };
        const httplib::Result reply = send();
        ASSERT_TRUE(reply) << c.method << " " << c.path;
        EXPECT_EQ(reply->status, c.status) << c.method << " " << c.path;
    }
    // This covers the successful requests as well: capabilities and status are answered from what
    // the catalog already knows, without touching the device.
    EXPECT_EQ(scannerCallsSinceStart(), 0U);
    EXPECT_FALSE(claim_.holder());
}

TEST_F(EsclServiceTest, PlatenJobScansOnePageAndGivesTheScannerBack) {
    const auto created = client_->Post("/eSCL/ScanJobs", settings(), "text/xml");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201);
    const std::string location = created->get_header_value("Location");
    ASSERT_NE(location.find("/eSCL/ScanJobs/"), std::string::npos) << location;
    // Location may carry scheme and host in front; cutting at the job path gives something the
    // client can request directly.
    const std::string job = location.substr(location.find("/eSCL/ScanJobs/"));
    // The scanner is held from the creation of the job, before its page is asked for.
    EXPECT_EQ(claim_.holder(), ScannerUser::PageJob);

    const auto page = client_->Get(job + "/NextDocument");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_FALSE(page->body.empty());
    EXPECT_FALSE(claim_.holder()) << "a platen job ends with its page";
    const auto none = client_->Get(job + "/NextDocument");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 404);
    // The delete with which some clients tidy up is answered, after a moment.
    const auto deleting = std::chrono::steady_clock::now();
    const auto deleted = client_->Delete(job);
    // The clock was read before the request, so the measured time covers the whole exchange and
    // cannot be shorter than the service's own delay.
    EXPECT_GE(std::chrono::steady_clock::now() - deleting, EsclService::kEndedJobDeleteHoldBack);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->status, 200);

    EXPECT_EQ(scanner_.callsStartingWith("setResolution"),
              std::vector<std::string>{"setResolution 150"});
    EXPECT_EQ(scanner_.teardowns, 2) << "the device probe's and the job's";
    const auto entries = log();
    // One entry for the start and one for the end; deleting a job that has already ended adds
    // none.
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_NE(entries[0].find("on Fake Scanner A: Platen, RGB24, 150 dpi, image/jpeg"),
              std::string::npos)
        << entries[0];
    EXPECT_NE(entries[1].find("ended after 1 page"), std::string::npos) << entries[1];
}

// The device on a port of its own at the literal "/eSCL", as clients that ignore "rs" ask, with
// its page and icon, which the base port offers under the device's base path as well.
TEST_F(EsclServiceTest, DeviceServedOnItsOwnPortAtTheLiteralPath) {
    std::uint16_t own = 0;
    // The port reads 0 until the device's own listener is up, which may be after the catalog is
    // complete, so it is polled. The lambda stores the value it tested.
    ASSERT_TRUE(eventually([&] { return (own = service_.devices().at(0).port) != 0; }));
    ASSERT_NE(own, service_.port());
    httplib::Client ownClient("127.0.0.1", own);
    const std::string origin = "http://127.0.0.1:" + std::to_string(own);
    // Links differ by port: the device's own port does not serve the web page, so its page links
    // to the base port with a full address, while the page on the base port can use the relative
    // "/?scanner=". Paths of the web page, such as /index.html, are 404 on the device's port.
    const struct {
        httplib::Client* client;
        const char* path;
        int status;
        const char* contentType;
        std::string part;
    } cases[] = {
        {&ownClient, "/eSCL/ScannerCapabilities", 200, "text/xml",
         "<scan:AdminURI>" + origin + "/eSCL/</scan:AdminURI>\n  <scan:IconURI>" + origin +
             "/eSCL/ScannerIcon</scan:IconURI>"},
        {&ownClient, "/eSCL/ScannerStatus", 200, "text/xml", "<pwg:State>Idle</pwg:State>"},
        {&ownClient, "/", 200, "text/html; charset=utf-8", "<h1>Norvane Fake Scanner A</h1>"},
        {&ownClient, "/", 200, "text/html; charset=utf-8",
         "<a href=\"http://127.0.0.1:" + std::to_string(service_.port()) + "/?scanner="},
        {&ownClient, "/eSCL/", 200, "text/html; charset=utf-8", "eSCL address</th><td>" + origin},
        {&ownClient, "/eSCL/ScannerIcon", 200, "image/png", "IHDR\0\0\x02\0"},
        {&ownClient, "/eSCL/ScannerIcon?size=128", 200, "image/png", "IHDR\0\0\0\x80"},
        {&ownClient, "/eSCL/ScannerIcon?size=100", 404, "text/plain", ""},
        {&ownClient, "/eSCL/2/ScannerCapabilities", 404, "text/plain", ""},
        {&ownClient, "/index.html", 404, "text/plain", ""},
        {client_.get(), "/eSCL/ScannerCapabilities", 200, "text/xml",
         "/eSCL/ScannerIcon</scan:IconURI>"},
        {client_.get(), "/eSCL/ScannerIcon?size=256", 200, "image/png", "IHDR\0\0\x01\0"},
        {client_.get(), "/eSCL/", 200, "text/html; charset=utf-8", "<p>Ready</p>"},
        {client_.get(), "/eSCL/", 200, "text/html; charset=utf-8", "<a href=\"/?scanner="},
    };
    for (const auto& c : cases) {
        const auto reply = c.client->Get(c.path);
        ASSERT_TRUE(reply) << c.path;
        EXPECT_EQ(reply->status, c.status) << c.path;
        // rfind with position 0 is a prefix test, so a parameter behind the type, such as a
        // charset, does not matter. An empty part is found in any body, so those cases check just
        // the status and the type.
        EXPECT_EQ(reply->get_header_value("Content-Type").rfind(c.contentType, 0), 0U) << c.path;
        EXPECT_NE(reply->body.find(c.part), std::string::npos) << c.path << "\n" << reply->body;
    }

    const auto created = ownClient.Post("/eSCL/ScanJobs", settings(), "text/xml");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201);
    const std::string location = created->get_header_value("Location");
    // The job's address has to stay on the port it was created on, since the client goes on from
    // there; removing the origin leaves the path.
    ASSERT_EQ(location.rfind(origin + "/eSCL/ScanJobs/", 0), 0U) << location;
    const auto page = ownClient.Get(location.substr(origin.size()) + "/NextDocument");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "image/jpeg");
}

// The claim is shared between both kinds of user. While the other kind holds it, a job gets 503
// and the status reports the scanner as busy although no eSCL job exists.
TEST_F(EsclServiceTest, JobIsRefusedWhileANorvaneConnectionHoldsTheScanner) {
    ASSERT_TRUE(claim_.take(ScannerUser::NorvaneConnection));
    const auto refused = client_->Post("/eSCL/ScanJobs", settings(), "text/xml");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    const auto status = client_->Get("/eSCL/ScannerStatus");
    ASSERT_TRUE(status);
    EXPECT_NE(status->body.find("Processing"), std::string::npos);
    EXPECT_EQ(scannerCallsSinceStart(), 0U);

    // The refused attempt must leave nothing behind: once the claim is free, the same request
    // succeeds.
    claim_.release();
    const auto accepted = client_->Post("/eSCL/ScanJobs", settings(), "text/xml");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 201);
}

class EsclServiceJobTimeoutTest : public EsclServiceTest {
  protected:
    // Short enough to wait for in real time, as the test below does not call reapAt.
    EsclServiceJobTimeoutTest() : EsclServiceTest(300ms) {}
};

TEST_F(EsclServiceJobTimeoutTest, AbandonedJobReleasesTheScanner) {
    const auto created = client_->Post("/eSCL/ScanJobs", settings("Feeder"), "text/xml");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201);
    EXPECT_EQ(claim_.holder(), ScannerUser::PageJob);
    // No page is ever requested, so the service itself has to end the job when the 300 ms are
    // over.
    EXPECT_TRUE(eventually([&] { return !claim_.holder(); }));
    const auto entries = log();
    ASSERT_FALSE(entries.empty());
    // The log is read as soon as the claim is free, so the test relies on the entry being written
    // before the release.
    EXPECT_NE(entries.back().find("no request came"), std::string::npos) << entries.back();
}

// A page that takes its time: the device holds it until the test lets it go.
class SlowPageScanner : public DescribedScanner {
  public:
    // Blocks the thread that scans, between two signals: pageStarted tells the test that the scan
    // has begun, pageMayEnd lets it finish. A promise can be fulfilled just once, so an object of
    // this class is good for a single page.
    bool acquireToImageFile(const std::filesystem::path& path) override {
        pageStarted.set_value();
        pageMayEnd.get_future().wait();
        return DescribedScanner::acquireToImageFile(path);
    }
    std::promise<void> pageStarted;
    std::promise<void> pageMayEnd;
};

TEST(EsclServiceSlowPageTest, StatusAndOtherRequestsAreAnsweredWhileAPageIsScanned) {
    SlowPageScanner scanner;
    scanner.pages.assign(1, testing::FakeScanner::Page{});
    ScannerClaim claim;
    Site service(
        scanner, claim, [] { return std::vector<std::string>{"Fake Scanner A"}; }, nullptr, 200ms);
    service.start(testing::freeLoopbackPort());
    ASSERT_TRUE(service.catalog().awaitComplete(5s));
    httplib::Client http("127.0.0.1", service.port());
    const auto created = http.Post("/eSCL/ScanJobs", settings(), "text/xml");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201);
    const std::string location = created->get_header_value("Location");
    const std::string job = location.substr(location.find("/eSCL/ScanJobs/"));
    // The request does not return until the page is done, so it runs on a thread and a connection
    // of its own and leaves http free for the questions asked meanwhile.
    auto page = std::async(std::launch::async, [&] {
        httplib::Client pageClient("127.0.0.1", service.port());
        return pageClient.Get(job + "/NextDocument");
    });
    // Without this wait the checks below could run before the scan has begun and prove nothing
    // about a busy job.
    scanner.pageStarted.get_future().wait();
    // Long after the idle limit: the job is busy, not idle, and the endpoint keeps answering.
    service.reapAt(std::chrono::steady_clock::now() + 1h);
    EXPECT_EQ(claim.holder(), ScannerUser::PageJob);
    const auto status = http.Get("/eSCL/ScannerStatus");
    const auto refused = http.Post("/eSCL/ScanJobs", settings(), "text/xml");
    // Must come before the assertions: a failed ASSERT leaves the function, and the destructor of
    // the future from std::async waits for the request, which would hang while the page is held.
    scanner.pageMayEnd.set_value();
    ASSERT_TRUE(status);
    EXPECT_NE(status->body.find("Processing"), std::string::npos);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    const auto result = page.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
}

// Pages that the test can hold half written: each file says which page it is, then waits at the
// gate (while it is closed) before its last bytes.
class GatedPageScanner : public DescribedScanner {
  public:
    // The pages queue serves just as a count of sheets. An empty feeder returns false before the
    // counter moves, so scanned holds the number of pages really produced.
    bool acquireToImageFile(const std::filesystem::path& path) override {
        if (pages.empty()) {
            return false;
        }
        pages.pop_front();
        const int number = ++scanned;
        {
            // The inner block closes the file before the wait, which puts the first bytes on disk
            // where the service can already read and send them.
            std::ofstream file(path, std::ios::binary);
            file << "page " << number << " begins|";
        }
        std::unique_lock lock(gateMutex);
        // The condition is checked before sleeping, so an open gate does not stop the page and an
        // opening just before the wait is not missed.
        gateMoved.wait(lock, [this] { return gateOpen; });
        std::ofstream(path, std::ios::binary | std::ios::app) << "ends";
        return true;
    }
    void setGate(bool open) {
        {
            std::lock_guard lock(gateMutex);
            gateOpen = open;
        }
        gateMoved.notify_all();
    }
    std::atomic<int> scanned{0};
    std::mutex gateMutex;
    std::condition_variable gateMoved;
    bool gateOpen = true;
};

// A raw client that reads the head and what came of the body, then hangs up.
std::string readPartAndHangUp(std::uint16_t port, const std::string& path) {
    // Returning false from the receiver makes httplib give up the transfer. With the gate closed
    // the rest of the page cannot have arrived yet, so what was received is the first part alone.
    httplib::Client probe("127.0.0.1", port);
    std::string got;
    probe.Get(path, [&](const char* data, std::size_t length) {
        got.append(data, length);
        return false;  // cut the transfer at its first bytes
    });
    return got;
}

// Gives the text after the first open up to the next close, or an empty string if open does not
// occur. With "<a>7</a>", "<a>" and "<" the result is "7": the search for close starts behind
// open, so the bracket of the opening tag is not taken for it.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const auto start = text.find(open);
    if (start == std::string::npos) {
        return {};
    }
    const auto end = text.find(close, start + open.size());
    return text.substr(start + open.size(), end - start - open.size());
}

// A page is sent while it is scanned, and stays until it went whole: a transfer cut short and a
// part asked for leave it to be asked for again; the status counts only pages that went whole.
TEST(EsclServicePagesTest, APageStaysUntilItWentWholeAndTheStatusCountsWhatWent) {
    GatedPageScanner scanner;
    scanner.pages.assign(3, testing::FakeScanner::Page{});
    ScannerClaim claim;
    Site service(
        scanner, claim, [] { return std::vector<std::string>{"Fake Scanner A"}; }, nullptr, 5s);
    service.start(testing::freeLoopbackPort());
    ASSERT_TRUE(service.catalog().awaitComplete(5s));
    httplib::Client http("127.0.0.1", service.port());
    const auto created = http.Post("/eSCL/ScanJobs", settings("Feeder"), "text/xml");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201);
    const std::string location = created->get_header_value("Location");
    const std::string job = location.substr(location.find("/eSCL/ScanJobs/"));
    // Reads the first occurrence of the field in a fresh status reply. "no answer" keeps a failed
    // request apart from a field that is empty or absent.
    const auto statusField = [&](const char* field) {
        const auto status = http.Get("/eSCL/ScannerStatus");
        return status ? between(status->body, std::string("<") + field + ">",
                                std::string("</") + field + ">")
                      : "no answer";
    };
    EXPECT_EQ(statusField("pwg:JobState"), "Pending");
    EXPECT_EQ(statusField("pwg:JobUri"), job);

    // The first bytes come while the page is still being scanned; the client hangs up there.
    scanner.setGate(false);
    // Page 1 is now scanned halfway and was not delivered whole, so it must still be there for the
    // next request.
    EXPECT_EQ(readPartAndHangUp(service.port(), job + "/NextDocument"), "page 1 begins|");
    EXPECT_EQ(statusField("pwg:JobState"), "Processing");
    scanner.setGate(true);

    // The order matters, since each request starts from what the earlier ones left. Page 3 is the
    // 18 bytes "page 3 begins|ends": bytes 4 to 6, both included, are " 3 ", the last four are
    // "ends", and an offset of 100 lies beyond the end. None of these partial requests uses the
    // page up, so the whole of it can still be fetched before the 404.
    const struct {
        const char* what;
        const char* range;
        int status;
        const char* body;
    } requests[] = {
        {"page 1 asked for again after the cut", nullptr, 200, "page 1 begins|ends"},
        {"page 2", nullptr, 200, "page 2 begins|ends"},
        {"a part of page 3", "bytes=4-6", 206, " 3 "},
        {"the end of page 3", "bytes=-4", 206, "ends"},
        {"beyond page 3", "bytes=100-", 416, ""},
        {"page 3, whole", nullptr, 200, "page 3 begins|ends"},
        {"after the last page", nullptr, 404, ""},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.what);
        httplib::Headers headers;
        if (request.range != nullptr) {
            headers.emplace("Range", request.range);
        }
        const auto reply = http.Get(job + "/NextDocument", headers);
        ASSERT_TRUE(reply) << httplib::to_string(reply.error());
        EXPECT_EQ(reply->status, request.status);
        // For 404 and 416 the status is enough; their bodies are not compared.
        if (request.status == 200 || request.status == 206) {
            EXPECT_EQ(reply->body, request.body);
        }
        if (std::string(request.what) == "a part of page 3") {
            // The last page is scanned but not yet sent whole: the feeder is known empty, and
            // the job still has a page to give.
            EXPECT_EQ(statusField("scan:AdfState"), "ScannerAdfEmpty");
            EXPECT_EQ(statusField("pwg:JobState"), "Processing");
            EXPECT_EQ(statusField("pwg:ImagesCompleted"), "2");
            EXPECT_EQ(statusField("pwg:ImagesToTransfer"), "1");
        }
    }
    // Page 1 was sent twice and page 3 asked for four times, yet each was scanned once: repeats
    // are served from the file already written.
    EXPECT_EQ(scanner.scanned, 3);
    EXPECT_EQ(statusField("pwg:JobState"), "Completed");
    EXPECT_EQ(statusField("pwg:ImagesCompleted"), "3");
    EXPECT_EQ(statusField("pwg:ImagesToTransfer"), "0");
    EXPECT_EQ(statusField("pwg:JobStateReason"), "JobCompletedSuccessfully");
    // A new job finds out what the feeder holds: the last one's view is not kept.
    EXPECT_EQ(statusField("scan:AdfState"), "ScannerAdfLoaded");
    EXPECT_EQ(statusField("pwg:State"), "Idle");
}

TEST_F(EsclServiceTest, ScanImageInfoTellsThePagesSizeAndADeletedJobIsCanceled) {
    const auto created = client_->Post("/eSCL/ScanJobs", settings("Feeder"), "text/xml");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201);
    const std::string location = created->get_header_value("Location");
    const std::string job = location.substr(location.find("/eSCL/ScanJobs/"));
    // Asked for before the first NextDocument, so the size is known without the client having
    // fetched a page.
    const auto info = client_->Get(job + "/ScanImageInfo");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status, 200);
    // 8.5 x 11 inches at 150 dpi, in colour.
    EXPECT_EQ(between(info->body, "<scan:ActualWidth>", "<"), "1275");
    EXPECT_EQ(between(info->body, "<scan:ActualHeight>", "<"), "1650");
    // Three bytes for each pixel: 8.5 * 150 = 1275 pixels, and 1275 * 3 = 3825 bytes.
    EXPECT_EQ(between(info->body, "<scan:ActualBytesPerLine>", "<"), "3825");
    EXPECT_EQ(between(info->body, "<pwg:JobUri>", "<"), job);

    const auto page = client_->Get(job + "/NextDocument");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // Two of the three pages are still to come, so this delete breaks the job off: it ends as
    // Canceled with one image completed, not as Completed.
    const auto deleted = client_->Delete(job);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->status, 200);
    // Checked without polling, so the scanner has to be free by the time the delete is answered.
    EXPECT_FALSE(claim_.holder());
    const auto status = client_->Get("/eSCL/ScannerStatus");
    ASSERT_TRUE(status);
    EXPECT_EQ(between(status->body, "<pwg:JobState>", "<"), "Canceled");
    EXPECT_EQ(between(status->body, "<pwg:ImagesCompleted>", "<"), "1");
    const auto after = client_->Get(job + "/NextDocument");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 404);
}

TEST(EsclServiceDeviceListTest, RequestsAreAskedToComeBackWhileTheDevicesAreNotKnown) {
    DescribedScanner scanner;
    ScannerClaim claim;
    std::atomic<bool> enumerated{false};
    std::atomic<int> listingsWithTheDevice{0};
    Site service(
        scanner, claim,
        [&]() -> std::optional<std::vector<std::string>> {
            // An empty optional says that the devices are not known yet, which is different from a
            // list without devices.
            if (!enumerated) {
                return std::nullopt;
            }
            ++listingsWithTheDevice;
            return std::vector<std::string>{"Fake Scanner A"};
        },
        nullptr);
    service.start(testing::freeLoopbackPort());
    httplib::Client http("127.0.0.1", service.port());
    // Just scanner requests are asked to come back; a path that belongs to nobody is 404 whatever
    // the state of the list. An ASSERT in here leaves the lambda, not the test.
    const auto expectComeBack = [&](const char* when) {
        SCOPED_TRACE(when);
        const auto reply = http.Get("/eSCL/ScannerCapabilities");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 503);
        EXPECT_FALSE(reply->get_header_value("Retry-After").empty());
        const auto elsewhere = http.Get("/favicon.ico");
        ASSERT_TRUE(elsewhere);
        EXPECT_EQ(elsewhere->status, 404);
    };
    expectComeBack("before the first enumeration");
    // Listed, but the device cannot be looked at while a Norvane connection holds the scanner.
    ASSERT_TRUE(claim.take(ScannerUser::NorvaneConnection));
    // Set after the claim was taken; the other way round the catalog could look at the device
    // before the scanner is in use.
    enumerated = true;
    // The catalog lists, tries to look at the device, pauses, lists again: by the second listing
    // the look has been refused.
    ASSERT_TRUE(eventually([&] { return listingsWithTheDevice >= 2; }));
    expectComeBack("while the scanner is in use");
    claim.release();
    // Nothing prompts the catalog after the release: it keeps trying by itself until the look
    // succeeds.
    ASSERT_TRUE(service.catalog().awaitComplete(5s));
    const auto reply = http.Get("/eSCL/ScannerCapabilities");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
}

// A client that closed every connection before asking for a page (a phone app that polls
// rarely, a person's first click) finds its job however long it stayed away within the job
// timeout; past that the job ends by the timeout alone.
TEST(EsclServiceJobClaimTest, AJobWaitsForItsClientUntilTheJobTimeoutWhateverItsConnections) {
    DescribedScanner scanner;
    // More than the test fetches: one page in the first job and two in the second.
    scanner.pages.assign(4, testing::FakeScanner::Page{});
    ScannerClaim claim;
    std::mutex logMutex;
    std::vector<std::string> entries;
    Site service(
        scanner, claim, [] { return std::vector<std::string>{"Fake Scanner A"}; },
        [&](std::string_view text) {
            std::lock_guard lock(logMutex);
            entries.emplace_back(text);
        },
        30s);
    service.start(testing::freeLoopbackPort());
    ASSERT_TRUE(service.catalog().awaitComplete(5s));
    // The client is a temporary, gone at the end of this statement, so its connection is closed
    // while the job waits.
    const auto created = httplib::Client("127.0.0.1", service.port())
                             .Post("/eSCL/ScanJobs", settings("Feeder"), "text/xml");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201);
    const std::string location = created->get_header_value("Location");
    const std::string vanished = location.substr(location.find("/eSCL/ScanJobs/"));
    const auto start = std::chrono::steady_clock::now();
    // Pretends that 20 of the 30 seconds have passed, without waiting for them.
    service.reapAt(start + 20s);
    EXPECT_EQ(claim.holder(), ScannerUser::PageJob) << "kept with no connection open";
    {
        httplib::Client back("127.0.0.1", service.port());
        const auto page = back.Get(vanished + "/NextDocument");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
    }
    // Asked for its page, then gone: once the page's transfer has ended, the limit between pages
    // lets the scanner go.
    EXPECT_TRUE(eventually([&] {
        // Tried repeatedly because the service may notice the end of the transfer a little after
        // the client has its page; the time is computed anew at each try.
        service.reapAt(std::chrono::steady_clock::now() + 61s);
        return !claim.holder();
    }));
    {
        // The block releases the lock before the next requests, as the service needs the same
        // mutex to log them.
        std::lock_guard lock(logMutex);
        ASSERT_FALSE(entries.empty());
        EXPECT_NE(entries.back().find("ended after 1 page"), std::string::npos) << entries.back();
    }

    // A client may ask for each page on a connection of its own: between them it has none open.
    std::string job;
    {
        // The block closes this connection before the next page is asked for, so the job is
        // carried on by its path alone.
        httplib::Client creator("127.0.0.1", service.port());
        const auto created = creator.Post("/eSCL/ScanJobs", settings("Feeder"), "text/xml");
        ASSERT_TRUE(created);
        ASSERT_EQ(created->status, 201);
        const std::string location = created->get_header_value("Location");
        job = location.substr(location.find("/eSCL/ScanJobs/"));
        const auto page = creator.Get(job + "/NextDocument");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
    }
    httplib::Client next("127.0.0.1", service.port());
    const auto page = next.Get(job + "/NextDocument");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(claim.holder(), ScannerUser::PageJob);
}

TEST(EsclServiceAllowListTest, PeersOutsideTheListAreRefused) {
    DescribedScanner scanner;
    ScannerClaim claim;
    Site service(
        scanner, claim, [] { return std::vector<std::string>{"Fake Scanner A"}; }, nullptr);
    std::string error;
    // Told on the endpoint's own thread.
    std::mutex refusedMutex;
    std::vector<std::string> refused;
    service.restrictPeers(*AddressAllowList::parse("192.0.2.0/24", error),
                          [&](const std::string& address) {
                              std::lock_guard lock(refusedMutex);
                              refused.push_back(address);
                          });
    service.start(testing::freeLoopbackPort());
    ASSERT_TRUE(service.catalog().awaitComplete(5s));
    const std::size_t callsBefore = scanner.calls.size();
    httplib::Client http("127.0.0.1", service.port());
    // Two attempts, so that the count below can show the second being refused without a second
    // notice.
    for (int i = 0; i < 2; ++i) {
        // Closed at accept, before its request is read.
        EXPECT_FALSE(http.Post("/eSCL/ScanJobs", settings(), "text/xml"));
    }
    EXPECT_EQ(scanner.calls.size(), callsBefore);
    // Declared after the service, so the lock is released before the service is destroyed, and a
    // notice arriving meanwhile cannot block its end.
    std::lock_guard lock(refusedMutex);
    EXPECT_EQ(refused.size(), 1U) << "a refused peer is told once a minute";
}

}  // namespace
}  // namespace norvane::server::site
