/*
 * Acts as one browser session against the server's web routes on one port. open() keeps the cookie
 * and token that call() then puts on its requests, so it has to run before scan() or pageCount()
 * can act within a session; firstScanner() goes without them. Single text fields are found by
 * plain search, lists through a JSON parser.
 */
#include "tests/server/e2e/web_client.h"

#include <nlohmann/json.hpp>
#include <thread>

namespace norvane::testing {

std::string jsonField(const std::string& body, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const std::size_t at = body.find(key);
    if (at == std::string::npos) {
        return {};
    }
    // The value runs to the next quote, so {"token":"abc"} gives abc. The search needs the colon
    // right against both quotes, with no space.
    const std::size_t start = at + key.size();
    return body.substr(start, body.find('"', start) - start);
}

int WebClient::open() {
    const RawReply reply = rawHttp(port_, {.target = "/api/session", .from = from_});
    const std::string setCookie = reply.header("Set-Cookie");
    // A reply without the header leaves the earlier cookie in place. Of "id=1; Path=/" only id=1
    // is kept, as attributes have no place in a Cookie header.
    if (!setCookie.empty()) {
        cookie_ = setCookie.substr(0, setCookie.find(';'));
    }
    if (reply.status == 200) {
        token_ = jsonField(reply.body, "token");
    }
    return reply.status;
}

RawReply WebClient::call(const std::string& method, const std::string& target,
                         const std::string& body) const {
    RawRequest request{.method = method, .target = target, .body = body, .from = from_};
    request.headers = {{"Cookie", cookie_},
                       {"X-Norvane-Token", token_},
                       {"Origin", "http://127.0.0.1:" + std::to_string(port_)}};
    if (!body.empty()) {
        request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    }
    return rawHttp(port_, request);
}

std::string WebClient::firstScanner() const {
    const RawReply reply = rawHttp(port_, {.target = "/api/scanners", .from = from_});
    // With exceptions off, text that is no JSON yields a discarded value, for which contains() is
    // false, so the id comes out empty.
    const auto listed = nlohmann::json::parse(reply.body, nullptr, false);
    return listed.contains("scanners") && !listed["scanners"].empty()
               ? listed["scanners"][0].value("id", std::string())
               : std::string();
}

std::string WebClient::scan(const std::string& fields, std::chrono::milliseconds limit) const {
    const RawReply started =
        call("POST", "/api/scans", "scanner=" + firstScanner() + "&source=platen&" + fields);
    if (started.status != 202) {
        return "refused " + std::to_string(started.status) + " " + jsonField(started.body, "error");
    }
    const auto until = std::chrono::steady_clock::now() + limit;
    std::chrono::milliseconds pause{1};
    while (std::chrono::steady_clock::now() < until) {
        const std::string state = jsonField(call("GET", "/api/scan").body, "state");
        // Any other state ends the wait, also the empty one that jsonField() gives for a reply
        // without a state.
        if (state != "scanning") {
            return state;
        }
        std::this_thread::sleep_for(pause);
        // Pauses double from 1 to 32 ms and then stay at 50, so short scans are noticed quickly.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    return "still scanning";
}

int WebClient::pageCount() const {
    const RawReply reply = call("GET", "/api/scan");
    if (reply.status != 200) {
        return -1;
    }
    const auto progress = nlohmann::json::parse(reply.body, nullptr, false);
    return progress.contains("pages") ? static_cast<int>(progress["pages"].size()) : -1;
}

}  // namespace norvane::testing
