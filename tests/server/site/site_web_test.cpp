#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/site/site.h"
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
        scanner_.pages.assign(4, testing::FakeScanner::Page{});
        service_.start(0);
        client_ = std::make_unique<httplib::Client>("127.0.0.1", service_.port());
        ASSERT_TRUE(service_.catalog().awaitComplete(5s));
        ASSERT_EQ(service_.catalog().devices().size(), 1U);
        uuid_ = service_.catalog().devices().front().uuid;
        callsBefore_ = scanner_.calls.size();
    }

    Browser openPage() {
        const auto reply = client_->Get("/api/session");
        EXPECT_TRUE(reply && reply->status == 200);
        const std::string setCookie = reply->get_header_value("Set-Cookie");
        return {setCookie.substr(0, setCookie.find(';')), jsonField(reply->body, "token")};
    }

    httplib::Headers headers(const Browser& browser, bool withToken = true) const {
        httplib::Headers result{{"Cookie", browser.cookie}};
        if (withToken) {
            result.emplace("X-Norvane-Token", browser.token);
        }
        return result;
    }

    std::string scanForm(const std::string& purpose = "new", const std::string& extra = {}) const {
        return "scanner=" + uuid_ + "&purpose=" + purpose +
               "&source=platen&mode=color&resolution=150&format=pdf" + extra;
    }

    // Waits for the browser's scan to end; its last state.
    std::string awaitScan(const Browser& browser) {
        std::string state = "still scanning";
        eventually([&] {
            const auto reply = client_->Get("/api/scan", headers(browser));
            state = reply && reply->status == 200 ? jsonField(reply->body, "state") : "no answer";
            return state != "scanning";
        });
        return state == "scanning" ? "still scanning" : state;
    }

    std::vector<std::string> log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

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
        const auto reply = std::string(c.method) == "GET" ? client_->Get(c.path)
                                                          : client_->Post(c.path, "", "text/plain");
        ASSERT_TRUE(reply) << c.path;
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

    const Browser other = openPage();
    const std::string origin = "http://127.0.0.1:" + std::to_string(service_.port());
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
    EXPECT_EQ(awaitScan(browser), "done");
}

TEST_F(WebServiceTest, AWebScanIsAScannerUserLikeAnyOther) {
    const Browser browser = openPage();
    {
        // A Norvane connection holds the scanner: the page is told so, and nothing is scanned.
        ScannerClaimHold held(claim_, ScannerUser::NorvaneConnection);
        ASSERT_TRUE(held.held());
        const auto busy = client_->Post("/api/scans", headers(browser), scanForm(),
                                        "application/x-www-form-urlencoded");
        EXPECT_EQ(busy->status, 503);
        EXPECT_EQ(jsonField(busy->body, "error"), "busy");
        EXPECT_EQ(busy->get_header_value("Retry-After"), "5");
        EXPECT_NE(client_->Get("/api/scanners")->body.find("\"busy\":true"), std::string::npos);
    }
    EXPECT_EQ(scanner_.calls.size(), callsBefore_);

    const auto started = client_->Post("/api/scans", headers(browser), scanForm(),
                                       "application/x-www-form-urlencoded");
    ASSERT_EQ(started->status, 202) << started->body;
    EXPECT_EQ(awaitScan(browser), "done");
    EXPECT_FALSE(claim_.holder()) << "the scan gave the scanner back";
    const auto scanned = client_->Get("/api/pages/1", headers(browser));
    ASSERT_EQ(scanned->status, 200);
    EXPECT_EQ(scanned->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_EQ(scanned->body, "image 850x1100");

    const std::vector<std::string> entries = log();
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
    EXPECT_EQ(scanner_.calls.size(), callsBefore_);
}

TEST_F(WebServiceTest, PagesBelongToTheBrowserThatScannedThem) {
    const Browser browser = openPage();
    for (const char* purpose : {"new", "add"}) {
        ASSERT_EQ(client_
                      ->Post("/api/scans", headers(browser), scanForm(purpose),
                             "application/x-www-form-urlencoded")
                      ->status,
                  202);
        ASSERT_EQ(awaitScan(browser), "done");
    }
    const auto listed = client_->Get("/api/scan", headers(browser));
    EXPECT_NE(listed->body.find("\"pages\":[{\"width\":1275,\"height\":1650,\"dpi\":150"),
              std::string::npos)
        << listed->body;

    const Browser stranger = openPage();
    EXPECT_EQ(client_->Get("/api/pages/1", headers(stranger))->status, 404);
    for (const char* path : {"/api/pages/0", "/api/pages/3", "/api/pages/..%2F1", "/api/pages/1x",
                             "/api/pages/-1", "/api/pages/"}) {
        EXPECT_EQ(client_->Get(path, headers(browser))->status, 404) << path;
    }
    EXPECT_EQ(client_->Get("/api/pages/2", headers(browser))->status, 200);

    // A new document starts empty; the pages of the old one are gone from the disk.
    EXPECT_EQ(client_->Delete("/api/pages/1", headers(browser, false))->status, 403);
    const auto removed = client_->Delete("/api/pages/1", headers(browser));
    EXPECT_EQ(removed->status, 200);
    EXPECT_EQ(client_->Get("/api/pages/2", headers(browser))->status, 404);
    ASSERT_EQ(client_
                  ->Post("/api/scans", headers(browser), scanForm("new"),
                         "application/x-www-form-urlencoded")
                  ->status,
              202);
    ASSERT_EQ(awaitScan(browser), "done");
    EXPECT_EQ(client_->Get("/api/pages/1", headers(browser))->status, 200);
    EXPECT_EQ(client_->Get("/api/pages/2", headers(browser))->status, 404);

    // The browser is done: its session and pages go.
    EXPECT_EQ(client_->Post("/api/end", headers(browser), "", "text/plain")->status, 200);
    EXPECT_EQ(client_->Get("/api/pages/1", headers(browser))->status, 403);
}

}  // namespace
}  // namespace norvane::server::site
