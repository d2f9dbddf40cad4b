/*
 * Drives the web routes of a Site over real HTTP on the loopback address, with a fake scanner
 * behind it. The fixture starts the service, waits for its device catalog and notes how many calls
 * the scanner has had, so a test can show that a refused request never reached it. A typical test
 * opens a session, sends its cookie and token with later requests, posts a scan form and polls
 * until the scan ends before it looks at pages or the log. The log is filled by the service and
 * read by the test, so a mutex guards it. The login fixture adds an account before the same
 * start-up runs.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "server/site/site.h"
#include "server/web/password_hash.h"
#include "tests/eventually.h"
#include "tests/fakes/described_scanner.h"

namespace norvane::server::site {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// A browser's view of the page's routes: the server's cookie and the token it handed out.
struct Browser {
    std::string cookie;
    std::string token;
};

// Searches the text instead of parsing it, so it only finds string values written with no space
// after the colon. For {"token":"abc"} the key is 9 characters long and found at 1, so the value
// starts at 10 and runs to the quote at 13. A missing name, a number or a boolean gives an empty
// string.
std::string jsonField(const std::string& body, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const std::size_t at = body.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + key.size();
    return body.substr(start, body.find('"', start) - start);
}

class WebServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Filled before the start, because the service may use the scanner from its own threads
        // from then on.
        scanner_.pages.assign(4, testing::FakeScanner::Page{});
        // Port 0 lets the system pick a free port, so the client can only be made once the service
        // has started and port() tells which one it is.
        service_.start(0);
        client_ = std::make_unique<httplib::Client>("127.0.0.1", service_.port());
        // Scans name the device by uuid, so the catalog has to be complete first. A failed ASSERT
        // leaves SetUp here, and the size check keeps front() from being called on an empty list.
        ASSERT_TRUE(service_.catalog().awaitComplete(5s));
        ASSERT_EQ(service_.catalog().devices().size(), 1U);
        uuid_ = service_.catalog().devices().front().uuid;
        // Taken after the catalog is complete, so calls made while finding the device are already
        // in the number. Tests compare with it, not with zero.
        callsBefore_ = scanner_.calls.size();
    }

    // Sends no cookie, so each call stands for a new browser with a session of its own. It uses
    // EXPECT because gtest's ASSERT macros only work in functions that return void.
    Browser openPage() {
        const auto reply = client_->Get("/api/session");
        EXPECT_TRUE(reply && reply->status == 200);
        const std::string setCookie = reply->get_header_value("Set-Cookie");
        // A browser sends back only the name and value, so the attributes after the first
        // semicolon are cut off. With no semicolon, find gives npos and the whole header is kept.
        return {setCookie.substr(0, setCookie.find(';')), jsonField(reply->body, "token")};
    }

    // The cookie is always sent. Passing false leaves out the token, either for a plain read or to
    // show that a change without it is refused.
    httplib::Headers headers(const Browser& browser, bool withToken = true) const {
        httplib::Headers result{{"Cookie", browser.cookie}};
        if (withToken) {
            result.emplace("X-Norvane-Token", browser.token);
        }
        return result;
    }

    // The extra text is appended as it is, so it must start with an ampersand and already be
    // form-encoded.
    std::string scanForm(const std::string& purpose = "new", const std::string& extra = {}) const {
        return "scanner=" + uuid_ + "&purpose=" + purpose +
               "&source=platen&mode=color&resolution=150&format=pdf" + extra;
    }

    // Waits for the browser's scan to end; its last state.
    std::string awaitScan(const Browser& browser) {
        std::string state = "still scanning";
        // Any state but "scanning" ends the wait, "no answer" included, so a failed request shows
        // up at once in the caller's comparison instead of using up the time limit.
        eventually([&] {
            const auto reply = client_->Get("/api/scan", headers(browser));
            state = reply && reply->status == 200 ? jsonField(reply->body, "state") : "no answer";
            return state != "scanning";
        });
        // If the time ran out, the last state polled is still "scanning"; the changed wording
        // makes that plain in the test's failure message.
        return state == "scanning" ? "still scanning" : state;
    }

    // Returns a copy made under the lock, so a test can go through the entries while the service
    // goes on adding to the log.
    std::vector<std::string> log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    // The order of these members matters. The service is built from the scanner and the claim and
    // logs through the mutex and the list, so all four stand before it: they exist when it is
    // constructed and, as members are destroyed in reverse, outlive it.
    testing::DescribedScanner scanner_;
    ScannerClaim claim_{50ms};
    std::mutex logMutex_;
    std::vector<std::string> log_;
    Site service_{scanner_, claim_, [] { return std::vector<std::string>{"Fake Scanner A"}; },
                  [this](std::string_view text) {
                      std::lock_guard lock(logMutex_);
                      log_.emplace_back(text);
                  },
                  300ms};
    std::unique_ptr<httplib::Client> client_;
    std::string uuid_;
    std::size_t callsBefore_ = 0;
};

TEST_F(WebServiceTest, ThePageComesFromTheProgramAndNothingElseDoes) {
    // Paths that climb out with dots, plain or percent-encoded, get 404 like any unknown file. An
    // unknown path under /api asked for without a session gets 403 instead.
    const struct {
        const char* method;
        const char* path;
        int status;
        const char* type;
    } cases[] = {
        {"GET", "/", 200, "text/html; charset=utf-8"},
        {"GET", "/index.html", 200, "text/html; charset=utf-8"},
        {"GET", "/web/app.js", 200, "text/javascript; charset=utf-8"},
        {"GET", "/web/style.css", 200, "text/css; charset=utf-8"},
        {"GET", "/web/../../etc/passwd", 404, "application/json"},
        {"GET", "/web/%2e%2e/index.html", 404, "application/json"},
        {"GET", "/web/", 404, "application/json"},
        {"GET", "/api/nothing", 403, "application/json"},
        {"POST", "/", 405, "application/json"},
    };
    for (const auto& c : cases) {
        // Any method other than GET is sent as a POST, so a row with a third method would need its
        // own branch here.
        const auto reply = std::string(c.method) == "GET" ? client_->Get(c.path)
                                                          : client_->Post(c.path, "", "text/plain");
        ASSERT_TRUE(reply) << c.path;
        // The headers are checked for refusals as well as for files: error answers must also be
        // kept out of caches and frames.
        EXPECT_EQ(reply->status, c.status) << c.path;
        EXPECT_EQ(reply->get_header_value("Content-Type"), c.type) << c.path;
        EXPECT_EQ(reply->get_header_value("Cache-Control"), "no-store") << c.path;
        EXPECT_EQ(reply->get_header_value("X-Frame-Options"), "DENY") << c.path;
    }
    const auto page = client_->Get("/");
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"),
              std::string::npos);
    EXPECT_NE(page->body.find("/web/app.js"), std::string::npos);
    EXPECT_EQ(scanner_.calls.size(), callsBefore_);
}

TEST_F(WebServiceTest, ChangesNeedTheBrowsersSessionAndItsToken) {
    const Browser browser = openPage();
    ASSERT_FALSE(browser.token.empty());
    ASSERT_TRUE(browser.cookie.starts_with("norvane-session="));
    // The same browser keeps its session: no new cookie, the same token.
    const auto again = client_->Get("/api/session", headers(browser, false));
    EXPECT_FALSE(again->has_header("Set-Cookie"));
    EXPECT_EQ(jsonField(again->body, "token"), browser.token);

    // Gives a token that is valid in itself but belongs to another cookie.
    const Browser other = openPage();
    // The port is part of an origin, so it has to be the one the system picked for this run.
    const std::string origin = "http://127.0.0.1:" + std::to_string(service_.port());
    // Each refused row differs from the last one in what it leaves out or replaces. The accepted
    // row must stay last: its scan calls the scanner, and the count checked for a later 403 would
    // no longer match.
    const struct {
        const char* what;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"no cookie", {{"X-Norvane-Token", browser.token}}, 403},
        {"no token", {{"Cookie", browser.cookie}}, 403},
        {"another browser's token",
         {{"Cookie", browser.cookie}, {"X-Norvane-Token", other.token}},
         403},
        {"another site's page",
         {{"Cookie", browser.cookie},
          {"X-Norvane-Token", browser.token},
          {"Origin", "http://example.test"}},
         403},
        {"the page itself",
         {{"Cookie", browser.cookie}, {"X-Norvane-Token", browser.token}, {"Origin", origin}},
         202},
    };
    for (const auto& c : cases) {
        const auto reply =
            client_->Post("/api/scans", c.headers, scanForm(), "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->status, c.status) << c.what << ": " << reply->body;
        if (c.status == 403) {
            EXPECT_EQ(scanner_.calls.size(), callsBefore_) << c.what;
        }
    }
    // Shows that the accepted request really led to a scan, and lets it end before the fixture is
    // taken down.
    EXPECT_EQ(awaitScan(browser), "done");
}

TEST_F(WebServiceTest, AWebScanIsAScannerUserLikeAnyOther) {
    const Browser browser = openPage();
    {
        // A Norvane connection holds the scanner: the page is told so, and nothing is scanned.
        ScannerClaimHold held(claim_, ScannerUser::NorvaneConnection);
        // The hold is meant to last to the end of this block; the second post below counts on the
        // scanner being free again.
        ASSERT_TRUE(held.held());
        const auto busy = client_->Post("/api/scans", headers(browser), scanForm(),
                                        "application/x-www-form-urlencoded");
        EXPECT_EQ(busy->status, 503);
        EXPECT_EQ(jsonField(busy->body, "error"), "busy");
        EXPECT_EQ(busy->get_header_value("Retry-After"), "5");
        // Asked without cookie or token: when no login is required, the scanner list can be read
        // without a session.
        EXPECT_NE(client_->Get("/api/scanners")->body.find("\"busy\":true"), std::string::npos);
    }
    EXPECT_EQ(scanner_.calls.size(), callsBefore_);

    const auto started = client_->Post("/api/scans", headers(browser), scanForm(),
                                       "application/x-www-form-urlencoded");
    ASSERT_EQ(started->status, 202) << started->body;
    EXPECT_EQ(awaitScan(browser), "done");
    // Checked straight after "done" with no further wait, so the claim has to be given back before
    // the scan reports that state.
    EXPECT_FALSE(claim_.holder()) << "the scan gave the scanner back";
    const auto scanned = client_->Get("/api/pages/1", headers(browser));
    ASSERT_EQ(scanned->status, 200);
    EXPECT_EQ(scanned->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_EQ(scanned->body, "image 850x1100");

    // Read once, without waiting, so the entry about the job's end must also be written by the
    // time the state is "done".
    const std::vector<std::string> entries = log();
    // Looks for the part in each entry by itself. The order of entries is not checked, and two
    // parts may come from the same entry.
    const auto has = [&](const std::string& part) {
        return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
            return entry.find(part) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("Web job ")) << "its start";
    EXPECT_TRUE(has(" from 127.0.0.1 on Fake Scanner A: Platen, RGB24, 150 dpi"));
    EXPECT_TRUE(has("ended after 1 page: its page was scanned"));
}

TEST_F(WebServiceTest, SettingsTheDeviceDoesNotOfferReachNoScanner) {
    const Browser browser = openPage();
    // The status tells the kind of refusal. An unknown scanner is 404; a purpose or mode the
    // service does not know, or a broken percent escape, is 400; a well-formed choice this device
    // cannot meet, such as 600 dpi, gray, a feeder or an area out of reach, is 409.
    const struct {
        std::string form;
        int status;
    } cases[] = {
        {"scanner=nobody&purpose=new&mode=color&resolution=150", 404},
        {scanForm("print"), 400},
        {"scanner=" + uuid_ + "&purpose=new&mode=infrared&resolution=150", 400},
        {"scanner=" + uuid_ + "&purpose=new&mode=color&resolution=600", 409},
        {"scanner=" + uuid_ + "&purpose=new&mode=gray&resolution=150", 409},
        {"scanner=" + uuid_ + "&purpose=new&mode=color&resolution=150&source=feeder", 409},
        {scanForm("new", "&x=9000&y=0&width=10&height=10"), 409},
        {"scanner=%zz", 400},
    };
    for (const auto& c : cases) {
        const auto reply = client_->Post("/api/scans", headers(browser), c.form,
                                         "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply) << c.form;
        EXPECT_EQ(reply->status, c.status) << c.form << ": " << reply->body;
    }
    // One check after the loop is enough, since every row is refused and a call made for any of
    // them would raise the count.
    EXPECT_EQ(scanner_.calls.size(), callsBefore_);
}

TEST_F(WebServiceTest, PagesBelongToTheBrowserThatScannedThem) {
    const Browser browser = openPage();
    // "new" starts the document and "add" appends to it, so the two scans leave pages 1 and 2.
    // Each scan has to end before the next is posted.
    for (const char* purpose : {"new", "add"}) {
        ASSERT_EQ(client_
                      ->Post("/api/scans", headers(browser), scanForm(purpose),
                             "application/x-www-form-urlencoded")
                      ->status,
                  202);
        ASSERT_EQ(awaitScan(browser), "done");
    }
    const auto listed = nlohmann::json::parse(client_->Get("/api/scan", headers(browser))->body);
    ASSERT_EQ(listed["pages"].size(), 2U);
    // The size is that of the scan at its resolution: 1275 / 150 = 8.5 and 1650 / 150 = 11 inches.
    EXPECT_EQ(listed["pages"][0], nlohmann::json::parse(R"({"id":1,"width":1275,"height":1650,
        "dpi":150,"turn":0,"type":"image/jpeg","searchable":false})"));
    EXPECT_EQ(listed["pages"][1]["id"], 2);

    // The stranger has a valid session, so the answer is 404 and not 403: page 1 simply does not
    // exist in its document.
    const Browser stranger = openPage();
    EXPECT_EQ(client_->Get("/api/pages/1", headers(stranger))->status, 404);
    // Ids must be whole numbers of pages the document has. "1x" must not be read as 1, nor may the
    // encoded slash lead back to page 1.
    for (const char* path : {"/api/pages/0", "/api/pages/3", "/api/pages/..%2F1", "/api/pages/1x",
                             "/api/pages/-1", "/api/pages/"}) {
        EXPECT_EQ(client_->Get(path, headers(browser))->status, 404) << path;
    }
    EXPECT_EQ(client_->Get("/api/pages/2", headers(browser))->status, 200);

    // A page goes by its id, which no later page takes; a new document starts empty.
    EXPECT_EQ(client_->Delete("/api/pages/1", headers(browser, false))->status, 403);
    // Getting 200 here also shows that the refused delete before it left the page in place.
    const auto removed = client_->Delete("/api/pages/1", headers(browser));
    EXPECT_EQ(removed->status, 200);
    EXPECT_EQ(client_->Get("/api/pages/1", headers(browser))->status, 404);
    EXPECT_EQ(client_->Get("/api/pages/2", headers(browser))->status, 200);
    ASSERT_EQ(client_
                  ->Post("/api/scans", headers(browser), scanForm("new"),
                         "application/x-www-form-urlencoded")
                  ->status,
              202);
    ASSERT_EQ(awaitScan(browser), "done");
    EXPECT_EQ(client_->Get("/api/pages/2", headers(browser))->status, 404);
    // The third scan gets id 3 although "new" emptied the document, so ids go on counting across
    // documents within a session.
    EXPECT_EQ(client_->Get("/api/pages/3", headers(browser))->status, 200);

    // The browser is done: its session and pages go.
    EXPECT_EQ(client_->Post("/api/end", headers(browser), "", "text/plain")->status, 200);
    // Now 403 and not 404: the session itself is gone, so the question of which pages it has is
    // never reached.
    EXPECT_EQ(client_->Get("/api/pages/3", headers(browser))->status, 403);
}

TEST_F(WebServiceTest, EditsChangeThePagesTheyNameAndNothingElse) {
    const Browser browser = openPage();
    // "add" works for the first scan too, when there is no document yet. The result is pages 1, 2
    // and 3, none of them turned.
    for (int scan = 0; scan < 3; ++scan) {
        ASSERT_EQ(client_
                      ->Post("/api/scans", headers(browser), scanForm("add"),
                             "application/x-www-form-urlencoded")
                      ->status,
                  202);
        ASSERT_EQ(awaitScan(browser), "done");
    }
    // Gives the status and the parsed answer. Status 0 stands for no reply at all, and a null JSON
    // value for a body of another content type. Passing false for the token still sends the
    // cookie.
    const auto post = [&](const std::string& path, const std::string& form, bool token = true) {
        const auto reply =
            client_->Post(path, headers(browser, token), form, "application/x-www-form-urlencoded");
        return std::make_pair(reply ? reply->status : 0,
                              reply && reply->get_header_value("Content-Type") == "application/json"
                                  ? nlohmann::json::parse(reply->body)
                                  : nlohmann::json());
    };
    // Keeps the order of the answer, which is the order of the pages in the document. The turns
    // below are listed by position in the same way, not by id.
    const auto ids = [](const nlohmann::json& answer) {
        std::vector<int> list;
        for (const auto& page : answer["pages"]) {
            list.push_back(page["id"]);
        }
        return list;
    };
    const auto turns = [](const nlohmann::json& answer) {
        std::vector<int> list;
        for (const auto& page : answer["pages"]) {
            list.push_back(page["turn"]);
        }
        return list;
    };

    // Quarter turns add up and wrap at four: page 2 goes from 0 to 1, then 1 + 3 = 4 comes back to
    // 0. Page 3 is left at 2.
    EXPECT_EQ(turns(post("/api/pages/2/turn", "quarters=1").second), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(turns(post("/api/pages/2/turn", "quarters=3").second), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(turns(post("/api/pages/3/turn", "quarters=2").second), (std::vector<int>{0, 0, 2}));
    // From here on the document reads 3, 1, 2; the refused orders and the last checks below rely
    // on it.
    EXPECT_EQ(ids(post("/api/pages/order", "ids=3,1,2").second), (std::vector<int>{3, 1, 2}));

    // A turn takes 1 to 3 quarters; 0, 4 or none is 400. An order must name each page exactly
    // once: "1,2" leaves out 3, "1,1,2" has the right length but repeats 1, and a trailing comma
    // is refused although the ids before it are right.
    const struct {
        const char* path;
        const char* form;
        int status;
    } refused[] = {
        {"/api/pages/2/turn", "quarters=4", 400},
        {"/api/pages/2/turn", "quarters=0", 400},
        {"/api/pages/2/turn", "", 400},
        {"/api/pages/9/turn", "quarters=1", 404},
        {"/api/pages/2/spin", "quarters=1", 404},
        // An order made before a page came or went is not the document's.
        {"/api/pages/order", "ids=1,2", 409},
        {"/api/pages/order", "ids=1,1,2", 409},
        {"/api/pages/order", "ids=1,2,3,4", 409},
        {"/api/pages/order", "ids=1,2,3,", 409},
        {"/api/pages/order", "ids=1,2,x", 409},
        {"/api/pages/order", "", 409},
    };
    for (const auto& c : refused) {
        const auto [status, answer] = post(c.path, c.form);
        EXPECT_EQ(status, c.status) << c.path << " " << c.form;
        // Only refused orders give 409, and their answer carries the current pages, which must
        // still be in the order set above.
        if (status == 409) {
            EXPECT_EQ(ids(answer), (std::vector<int>{3, 1, 2})) << "the pages as they are";
        }
    }
    // Had this order gone through without the token, the pages left after the delete below would
    // read 2, 3 and not 3, 2.
    EXPECT_EQ(post("/api/pages/order", "ids=1,2,3", false).first, 403);
    EXPECT_EQ(post("/api/pages/1/turn", "quarters=1", false).first, 403);

    EXPECT_EQ(client_->Delete("/api/pages/1", headers(browser))->status, 200);
    const auto left = nlohmann::json::parse(client_->Get("/api/scan", headers(browser))->body);
    EXPECT_EQ(ids(left), (std::vector<int>{3, 2}));
    // The half turn stays with page 3, though that page has moved to the front and another has
    // been removed.
    EXPECT_EQ(turns(left), (std::vector<int>{2, 0}));
}

// Builds its own Site because the fixture's SetUp waits for a complete catalog with one device.
// The empty optional means that the list is not known yet, which is not the same as a list with no
// scanners.
TEST(WebServiceStart, ThePageIsToldToAskAgainWhileTheScannersAreNotKnown) {
    testing::DescribedScanner scanner;
    ScannerClaim claim{50ms};
    // No device list yet, as just after the start.
    Site service{scanner, claim, [] { return std::optional<std::vector<std::string>>(); },
                 [](std::string_view) {}, 300ms};
    service.start(0);
    httplib::Client client("127.0.0.1", service.port());
    const auto reply = client.Get("/api/scanners");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 503);
    EXPECT_EQ(jsonField(reply->body, "error"), "not-ready");
    EXPECT_EQ(reply->get_header_value("Retry-After"), "1");
}

class WebLoginTest : public WebServiceTest {
  protected:
    void SetUp() override {
        // Must come before the base SetUp, which starts the service, so that no request is ever
        // served without the login rule.
        service_.requireWebLogin({{"anna", web::hashPassword("secret")}});
        WebServiceTest::SetUp();
    }

    // An Origin header is always sent; leaving the argument empty sends the service's own.
    httplib::Result logIn(const std::string& form, const std::string& origin = {}) {
        httplib::Headers sent;
        sent.emplace("Origin", origin.empty() ? own() : origin);
        return client_->Post("/api/login", sent, form, "application/x-www-form-urlencoded");
    }
    std::string own() const { return "http://127.0.0.1:" + std::to_string(service_.port()); }
};

TEST_F(WebLoginTest, OnlyALoggedInBrowserGetsASessionAndTheScanRoutes) {
    // Without a login: the page's files, and nothing of the scanners.
    EXPECT_EQ(client_->Get("/")->status, 200);
    for (const char* path : {"/api/session", "/api/scanners", "/api/scan", "/api/pages/1"}) {
        const auto reply = client_->Get(path);
        EXPECT_EQ(reply->status, 401) << path;
        EXPECT_EQ(jsonField(reply->body, "error"), "login") << path;
        EXPECT_FALSE(reply->has_header("Set-Cookie")) << path;
    }
    EXPECT_EQ(client_->Post("/api/scans", scanForm(), "application/x-www-form-urlencoded")->status,
              401);
    // The password is right, so the 403 comes from the origin alone. The wait below takes the
    // first "Web login refused" entry for the guess, so this refusal must not be logged under
    // those words.
    EXPECT_EQ(logIn("user=anna&password=secret", "http://example.test")->status, 403);

    // A wrong password is answered once the address may try again; a try meanwhile is told to
    // wait, and the right password is taken as soon as the answer came.
    const auto asked = std::chrono::steady_clock::now();
    std::optional<httplib::Response> wrong;
    // The answer to a wrong password is held back, so the guess runs in its own thread with its
    // own client, leaving client_ free for the try made meanwhile. The result is only read after
    // join, so it needs no lock.
    std::thread guessing([&] {
        httplib::Client guesser("127.0.0.1", service_.port());
        const auto reply =
            guesser.Post("/api/login", {{"Origin", own()}}, "user=anna&password=guess",
                         "application/x-www-form-urlencoded");
        wrong = reply ? std::optional(*reply) : std::nullopt;
    });
    // The refusal is logged before the answer goes out. Waiting for that entry puts the next login
    // inside the delay; without it, the right password might arrive first and be accepted.
    ASSERT_TRUE(eventually([&] {
        const std::vector<std::string> entries = log();
        return std::any_of(entries.begin(), entries.end(), [](const std::string& entry) {
            return entry.starts_with("Web login refused");
        });
    }));
    const auto early = logIn("user=anna&password=secret");
    guessing.join();
    // The bound lies a little under the one second that Retry-After names.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 900ms);
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    EXPECT_EQ(jsonField(wrong->body, "error"), "login-failed");
    EXPECT_FALSE(wrong->has_header("Set-Cookie"));
    EXPECT_EQ(early->status, 429);
    EXPECT_EQ(early->get_header_value("Retry-After"), "1");

    // Follows the guess's answer with no pause, so a block that lasted longer than that answer
    // would fail the test here.
    const auto reply = logIn("user=anna&password=secret");
    ASSERT_TRUE(reply);
    const std::optional<httplib::Response> admitted(*reply);
    ASSERT_EQ(admitted->status, 200) << admitted->body;
    const std::string setCookie = admitted->get_header_value("Set-Cookie");
    const Browser browser{setCookie.substr(0, setCookie.find(';')),
                          jsonField(admitted->body, "token")};
    // Reading needs only the cookie from the login; the token is sent with the scan below because
    // that is a change.
    const auto session = client_->Get("/api/session", headers(browser, false));
    EXPECT_EQ(session->status, 200);
    EXPECT_EQ(jsonField(session->body, "user"), "anna");
    EXPECT_EQ(client_->Get("/api/scanners", headers(browser, false))->status, 200);
    ASSERT_EQ(
        client_
            ->Post("/api/scans", headers(browser), scanForm(), "application/x-www-form-urlencoded")
            ->status,
        202);
    EXPECT_EQ(awaitScan(browser), "done");

    const std::vector<std::string> entries = log();
    const auto has = [&](const std::string& part) {
        return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
            return entry.find(part) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("Web login refused for \"anna\" from 127.0.0.1"));
    EXPECT_TRUE(has("Web login of \"anna\" from 127.0.0.1"));
    EXPECT_FALSE(has("guess")) << "no password is logged";
}

}  // namespace
}  // namespace norvane::server::site
