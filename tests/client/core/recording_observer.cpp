/*
 * Turns the calls that a job makes into lines of text which tests can compare. A status goes into
 * both the event list and the status list, other recorded calls into the event list alone. One
 * mutex guards both lists, and the getters return copies, so a test can look while another thread
 * still reports.
 */
#include "tests/client/core/recording_observer.h"

namespace norvane::testing {

std::string describe(const client::StatusText& status) {
    std::string text = status.isError ? "!" : "";
    for (std::size_t i = 0; i < status.parts.size(); ++i) {
        if (i > 0) {
            text += "+";
        }
        const auto& part = status.parts[i];
        text += part.messageId >= 0 ? "IDS_" + std::to_string(part.messageId) : part.text;
        for (std::size_t a = 0; a < part.arguments.size(); ++a) {
            text += (a == 0 ? "(" : ",") + part.arguments[a];
        }
        if (!part.arguments.empty()) {
            text += ")";
        }
    }
    return text;
}

void RecordingObserver::showStatus(const client::StatusText& status) {
    const std::string line = describe(status);
    add(line);
    // Taken only after add has let go of the same mutex, which is not recursive: locking before
    // that call would deadlock.
    const std::lock_guard lock(mutex_);
    statuses_.push_back(line);
}

void RecordingObserver::transferProgress(std::int64_t received, std::int64_t) {
    if (onProgress) {
        onProgress(received);
    }
}

void RecordingObserver::add(std::string event) {
    const std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

void RecordingObserver::clear() {
    const std::lock_guard lock(mutex_);
    events_.clear();
    statuses_.clear();
    // The callback goes too, so a test has to set it after clear, not before.
    onProgress = nullptr;
}

std::vector<std::string> RecordingObserver::events() const {
    const std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> RecordingObserver::statuses() const {
    const std::lock_guard lock(mutex_);
    return statuses_;
}

std::string RecordingObserver::lastStatus() const {
    const std::lock_guard lock(mutex_);
    return statuses_.empty() ? std::string() : statuses_.back();
}

}  // namespace norvane::testing
