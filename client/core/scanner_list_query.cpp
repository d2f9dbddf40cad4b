#include "client/core/scanner_list_query.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "client/core/connection_failure.h"
#include "common/protocol/command_code.h"
#include "common/protocol/greeting.h"
#include "common/protocol/scanner_list.h"
#include "common/wire_error.h"

namespace norvane::client {

namespace {

// How long the client waits for the server to close the connection after the end code.
constexpr auto kCloseWait = std::chrono::seconds(1);

// The server serves one connection at a time and takes the next only once it has closed this
// one. Waiting for that close means a scan started right after the list (the command line's
// start does that) does not find the server busy. A server that keeps the connection open is
// left after a short wait.
void awaitServerClose(WireChannel& wire, TcpStream& stream) {
    std::mutex mutex;
    std::condition_variable ended;
    bool closed = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!ended.wait_for(lock, kCloseWait, [&] { return closed; })) {
            stream.interrupt();
        }
    });
    try {
        for (;;) {
            wire.discard(1);
        }
    } catch (const WireError&) {
        // The end of the connection, or the wait's end.
    }
    {
        const std::lock_guard lock(mutex);
        closed = true;
    }
    ended.notify_all();
    watchdog.join();
}

ScannerListOutcome::Kind outcomeOf(ConnectionFailure failure) {
    if (noConnection(failure)) {
        return ScannerListOutcome::kUnreachable;
    }
    switch (failure) {
        case ConnectionFailure::kBusy:
            return ScannerListOutcome::kBusy;
        case ConnectionFailure::kStoppedAnswering:
            return ScannerListOutcome::kStoppedAnswering;
        case ConnectionFailure::kLost:
            return ScannerListOutcome::kLost;
        case ConnectionFailure::kBadReply:
            return ScannerListOutcome::kBadReply;
        default:
            break;
    }
    return ScannerListOutcome::kUnreachable;
}

}  // namespace

ScannerListOutcome readScannerList(WireChannel& wire, const std::function<void()>& requestSent) {
    ScannerListOutcome outcome;
    wire.writeLine(protocol::kCommandGreeting);
    wire.writeInteger(protocol::C_ScannersList);
    if (requestSent) {
        requestSent();
    }
    outcome.scanners = protocol::readScannerList(wire, {kMaxScanners, kMaxListBytes});
    outcome.kind =
        outcome.scanners.empty() ? ScannerListOutcome::kNoScanners : ScannerListOutcome::kListed;
    wire.writeInteger(protocol::kEndCode);
    return outcome;
}

ScannerListOutcome QueryScannerList(const std::string& serverEntry, JobControl& control) {
    std::optional<ConnectionFailure> failure;
    try {
        const auto address = parseServerAddress(serverEntry);
        if (!address) {
            return {};
        }
        WatchedConnection connection(control, *address);
        ReplyStream reply(connection.stream(), control.limits());
        WireChannel wire(reply);
        ScannerListOutcome outcome;
        try {
            outcome = readScannerList(wire, [&reply] { reply.requestSent(); });
        } catch (...) {
            // How the connection ended is read off it before it is closed.
            if (!control.cancelled()) {
                failure = classifyConnectionFailure(std::current_exception(), &reply);
            }
            throw;
        }
        awaitServerClose(wire, connection.stream());
        return outcome;
    } catch (const JobCancelledError&) {
        return {ScannerListOutcome::kCancelled, {}, {}};
    } catch (...) {
        if (control.cancelled()) {
            return {ScannerListOutcome::kCancelled, {}, {}};
        }
        if (!failure) {
            failure = classifyConnectionFailure(std::current_exception(), nullptr);
        }
        if (!failure) {
            return {};
        }
        ScannerListOutcome outcome;
        outcome.kind = outcomeOf(*failure);
        outcome.unreachable = *failure;
        return outcome;
    }
}

}  // namespace norvane::client
