#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "client/core/network_limits.h"
#include "client/core/server_address.h"
#include "common/tcp_connector.h"
#include "common/tcp_stream.h"

namespace norvane::client {

// The user called the running operation off.
class JobCancelledError : public std::runtime_error {
  public:
    JobCancelledError() : std::runtime_error("Cancelled") {}
};

// What the interface thread may do to a network operation running on the worker thread: cancel
// it (an attempt to connect, a connection waiting for the server, a timed wait, a wait for the
// paging dialog or a message all end at once), answer the paging dialog's question and
// acknowledge a message; and the time limits the operation holds the server to.
class JobControl {
  public:
    // Set before an operation starts; read by it on the worker thread.
    void setLimits(const NetworkLimits& limits) { limits_ = limits; }
    const NetworkLimits& limits() const { return limits_; }

    // Before each operation: forgets an earlier cancel and answer.
    void reset();

    // Any thread.
    void cancel();
    bool cancelled() const;
    // Any thread: "Next" (true) or "Cancel" (false) of the paging dialog.
    void answerPage(bool nextPage);
    // Any thread: the user has seen the message the operation waits on.
    void acknowledge();

    // Worker thread. Each throws JobCancelledError once the operation is cancelled.
    void throwIfCancelled() const;
    // Within the connect limit; the stream's sends are held to the reply limit.
    std::unique_ptr<TcpStream> connect(const ServerAddress& address);
    // Waits more than `duration`; returns early only when cancelled. While a connection is
    // watched, the two waits also end when the server ends it, with the failure a read would
    // have met (PeerClosedError, or SocketError for a reset), so that a server that went away
    // is reported at once rather than at the next page.
    void wait(std::chrono::microseconds duration);
    // Waits for answerPage().
    bool awaitPageAnswer();
    // Waits for acknowledge(), or a cancel: the operation is ending then anyway, and nobody
    // may be left to see the message (the window closing).
    void awaitAcknowledgement();

    // The connection that cancel() must cut; cleared before the stream is destroyed.
    void watch(TcpStream* stream);

  private:
    // Waits until `done` holds or `deadline` passes, watching the connection; the lock is held.
    template <class Done>
    void waitWatching(std::unique_lock<std::mutex>& lock, Done done,
                      std::optional<std::chrono::steady_clock::time_point> deadline);

    NetworkLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool cancelled_ = false;
    std::optional<bool> pageAnswer_;
    bool acknowledged_ = false;
    TcpConnector* connector_ = nullptr;
    TcpStream* stream_ = nullptr;
};

// A connection of the worker, cut by JobControl::cancel() while it is open.
class WatchedConnection {
  public:
    WatchedConnection(JobControl& control, const ServerAddress& address)
        : control_(control), stream_(control.connect(address)) {
        control_.watch(stream_.get());
    }
    ~WatchedConnection() {
        control_.watch(nullptr);
        stream_->close();
    }
    WatchedConnection(const WatchedConnection&) = delete;
    WatchedConnection& operator=(const WatchedConnection&) = delete;

    TcpStream& stream() { return *stream_; }

  private:
    JobControl& control_;
    std::unique_ptr<TcpStream> stream_;
};

}  // namespace norvane::client
