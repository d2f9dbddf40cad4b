#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace norvane::testing {

// Asks `check` until it answers true or `limit` has passed, and returns its last answer, so that
// a test waits for the event it expects instead of a fixed time. The pauses between questions
// start short (a quick event costs the test little) and grow to 50 ms (a slow one costs the
// machine little). A check that something does NOT happen cannot be written with this: bound it
// by the event that would have come with it.
inline bool eventually(const std::function<bool()>& check,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::chrono::milliseconds pause{1};
    bool answer = check();
    while (!answer && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
        answer = check();
    }
    return answer;
}

}  // namespace norvane::testing
