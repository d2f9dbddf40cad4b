/*
 * Lets other threads cancel or answer a network operation that a worker thread runs. One mutex
 * guards the flags and the pointers to the connector and stream in use; cancelling, answering and
 * acknowledging set a flag and wake the waits, and a cancel also cuts whichever of the two is
 * registered. The flags outlast an operation, so reset() must come before the next one, or an old
 * cancel would end it at once.
 */
#include "client/core/job_control.h"

#include <asio/error.hpp>

#include "common/wire_error.h"

namespace norvane::client {

namespace {

// How often a wait looks at the watched connection: soon enough for the user, rarely enough to
// cost nothing.
constexpr std::chrono::milliseconds kPeerWatchInterval{100};

[[noreturn]] void throwPeerEnd(TcpStream::PeerEnd end) {
    if (end == TcpStream::PeerEnd::kReset) {
        throw SocketError(asio::error::make_error_code(asio::error::connection_reset));
    }
    throw PeerClosedError();
}

}  // namespace

// Sleeps in slices of at most 100 ms, since the server's end of a connection does not signal the
// condition variable: a deadline 250 ms away gives slices of about 100, 100 and 50. It does not
// tell its caller whether `done` or the deadline ended it.
template <class Done>
void JobControl::waitWatching(std::unique_lock<std::mutex>& lock, Done done,
                              std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
        auto until = std::chrono::steady_clock::now() + kPeerWatchInterval;
        if (deadline && *deadline < until) {
            until = *deadline;
        }
        if (changed_.wait_until(lock, until, done)) {
            return;
        }
        // Looked at only after `done` proved false under the same lock, so a cancel that
        // interrupted the stream is not reported as the server's doing.
        if (stream_ != nullptr) {
            if (const auto end = stream_->peerEnd(); end != TcpStream::PeerEnd::kOpen) {
                throwPeerEnd(end);
            }
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline) {
            return;
        }
    }
}

void JobControl::reset() {
    const std::lock_guard lock(mutex_);
    cancelled_ = false;
    pageAnswer_.reset();
    acknowledged_ = false;
}

void JobControl::cancel() {
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
    // Called with the lock held: the worker needs the same lock to clear either pointer, so
    // neither object can go away during the call.
    if (connector_ != nullptr) {
        connector_->cancel();
    }
    if (stream_ != nullptr) {
        stream_->interrupt();
    }
    changed_.notify_all();
}

bool JobControl::cancelled() const {
    const std::lock_guard lock(mutex_);
    return cancelled_;
}

void JobControl::answerPage(bool nextPage) {
    const std::lock_guard lock(mutex_);
    pageAnswer_ = nextPage;
    changed_.notify_all();
}

void JobControl::acknowledge() {
    const std::lock_guard lock(mutex_);
    acknowledged_ = true;
    changed_.notify_all();
}

void JobControl::throwIfCancelled() const {
    if (cancelled()) {
        throw JobCancelledError();
    }
}

std::unique_ptr<TcpStream> JobControl::connect(const ServerAddress& address) {
    TcpConnector connector;
    {
        // Test and registration share one lock: a cancel comes either before and is seen here, or
        // after and finds the connector.
        const std::lock_guard lock(mutex_);
        if (cancelled_) {
            throw JobCancelledError();
        }
        connector_ = &connector;
    }
    // Declared after `connector` and so destroyed before it, on a throw as well: cancel() never
    // meets a dangling pointer.
    struct Forget {
        JobControl& control;
        ~Forget() {
            const std::lock_guard lock(control.mutex_);
            control.connector_ = nullptr;
        }
    } forget{*this};
    try {
        auto stream = connector.connect(address.host, address.port, limits_.connect);
        stream->setSendTimeout(limits_.reply);
        return stream;
    } catch (const ConnectCancelledError&) {
        throw JobCancelledError();
    }
}

void JobControl::wait(std::chrono::microseconds duration) {
    // A deadline one tick later, because the wait is over only when more than `duration` passed.
    const auto deadline =
        std::chrono::steady_clock::now() + duration + std::chrono::microseconds(1);
    std::unique_lock lock(mutex_);
    waitWatching(
        lock, [this] { return cancelled_; }, deadline);
    if (cancelled_) {
        throw JobCancelledError();
    }
}

bool JobControl::awaitPageAnswer() {
    std::unique_lock lock(mutex_);
    waitWatching(
        lock, [this] { return cancelled_ || pageAnswer_.has_value(); }, std::nullopt);
    if (cancelled_) {
        throw JobCancelledError();
    }
    const bool answer = *pageAnswer_;
    // Used up, so that the next page waits for an answer of its own.
    pageAnswer_.reset();
    return answer;
}

void JobControl::awaitAcknowledgement() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return cancelled_ || acknowledged_; });
    acknowledged_ = false;
}

void JobControl::watch(TcpStream* stream) {
    const std::lock_guard lock(mutex_);
    stream_ = stream;
    // A cancel between connect() and this call found no stream to interrupt, so it is made good
    // here.
    if (stream_ != nullptr && cancelled_) {
        stream_->interrupt();
    }
}

}  // namespace norvane::client
