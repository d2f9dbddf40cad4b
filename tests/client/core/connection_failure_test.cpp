/*
 * Checks how a failed connection is sorted into a kind of failure and what status text each kind
 * gives. The first test feeds error codes straight to the classifier and then compares the text
 * for each kind, built from the server address and the time limits. The second makes real attempts
 * on loopback through QueryScannerList and expects the same kinds in its outcome. Between them
 * they cover the mapping and the path by which a real socket error reaches it.
 */
#include "client/core/connection_failure.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/error.hpp>

#include "client/core/scanner_list_query.h"
#include "common/tcp_stream.h"
#include "common/wire_error.h"
#include "tests/client/core/recording_observer.h"
#include "tests/client/fake_scan_server.h"

namespace norvane::testing {
namespace {

using namespace std::chrono_literals;

// Wraps the code in the exception that a failed socket operation throws, since the classifier
// takes an exception pointer and not a bare code.
std::optional<client::ConnectionFailure> attemptFailing(std::error_code code) {
    return client::classifyConnectionFailure(std::make_exception_ptr(SocketError(code)), nullptr);
}

// Each way an attempt to connect fails has its own text after the old message.
TEST(ConnectionFailureTest, EachFailedAttemptSaysWhatItMet) {
    using client::ConnectionFailure;
    EXPECT_EQ(attemptFailing(asio::error::host_not_found), ConnectionFailure::kNoSuchHost);
    EXPECT_EQ(attemptFailing(asio::error::host_not_found_try_again),
              ConnectionFailure::kNoSuchHost);
    EXPECT_EQ(attemptFailing(asio::error::connection_refused), ConnectionFailure::kRefused);
    EXPECT_EQ(attemptFailing(std::make_error_code(std::errc::timed_out)),
              ConnectionFailure::kNoAnswer);
    EXPECT_EQ(attemptFailing(asio::error::host_unreachable), ConnectionFailure::kUnreachable);

    client::NetworkLimits limits;
    // This limit shows up in the text for kNoAnswer as 15, in seconds. The refused case names the
    // port instead, 9001.
    limits.connect = 15s;
    const client::ServerAddress address{"scanroom", 9001};
    const std::pair<ConnectionFailure, const char*> texts[] = {
        {ConnectionFailure::kNoSuchHost, "!IDS_17+IDS_205(scanroom)"},
        {ConnectionFailure::kRefused, "!IDS_17+IDS_206(scanroom,9001)"},
        {ConnectionFailure::kNoAnswer, "!IDS_17+IDS_207(scanroom,15)"},
        {ConnectionFailure::kUnreachable, "!IDS_17+IDS_208(scanroom)"},
        {ConnectionFailure::kBusy, "!IDS_18"},
        {ConnectionFailure::kLost, "!IDS_201"},
    };
    for (const auto& [failure, text] : texts) {
        EXPECT_EQ(describe(client::connectionFailureStatus(failure, address, limits)), text);
    }
    // An entry that names no server has nothing to add.
    EXPECT_EQ(describe(client::connectionFailureStatus(ConnectionFailure::kUnreachable,
                                                       std::nullopt, limits)),
              "!IDS_17");
}

// The real attempts on loopback: nothing listens on the port; a listener whose queue is full
// lets the connection's first packet go unanswered.
TEST(ConnectionFailureTest, RefusedAndUnansweredAttemptsOnLoopback) {
    std::string refusedEntry;
    {
        // The server lives only in this block. Its entry is kept, and once it is gone its port has
        // no listener, so the attempt is refused.
        FakeScanServer gone([](ServedConnection&) {});
        refusedEntry = gone.entry();
    }
    const int full = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The port was left at zero in the bind, so the system picks a free one, which getsockname
    // reads back below.
    ASSERT_EQ(::listen(full, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(full, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t fullPort = ntohs(address.sin_port);
    // The one connection the queue holds, never taken.
    const auto queued = TcpStream::connect("127.0.0.1", fullPort);

    client::JobControl control;
    client::NetworkLimits limits;
    // Keeps the unanswered attempt short: without an answer it would otherwise last for the
    // default limit.
    limits.connect = 700ms;
    control.setLimits(limits);
    auto refused = client::QueryScannerList(refusedEntry, control);
    EXPECT_EQ(refused.kind, client::ScannerListOutcome::kUnreachable);
    EXPECT_EQ(refused.unreachable, client::ConnectionFailure::kRefused);
    auto unanswered = client::QueryScannerList("127.0.0.1:" + std::to_string(fullPort), control);
    EXPECT_EQ(unanswered.kind, client::ScannerListOutcome::kUnreachable);
    EXPECT_EQ(unanswered.unreachable, client::ConnectionFailure::kNoAnswer);
    ::close(full);
}

}  // namespace
}  // namespace norvane::testing
