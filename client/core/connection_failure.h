#pragma once

#include <chrono>
#include <exception>
#include <optional>

#include "client/core/network_limits.h"
#include "client/core/reply_stream.h"
#include "client/core/server_address.h"
#include "client/core/status_text.h"

namespace norvane::client {

// Why an exchange with the server failed, as the user is told.
enum class ConnectionFailure {
    // No connection could be made:
    kNoSuchHost,   // the name is known to no name service
    kRefused,      // the computer answered, but nothing listens on the port
    kNoAnswer,     // nothing answered within the connect limit
    kUnreachable,  // no route to the computer, or another fault of the attempt
    // The connection stood:
    kBusy,              // the server refused the request (it serves another client)
    kStoppedAnswering,  // a reply did not arrive within its time limit
    kLost,              // the server ended the connection after it had taken the request
    kBadReply,          // the reply broke a limit of the protocol
};

constexpr bool noConnection(ConnectionFailure failure) {
    return failure == ConnectionFailure::kNoSuchHost || failure == ConnectionFailure::kRefused ||
           failure == ConnectionFailure::kNoAnswer || failure == ConnectionFailure::kUnreachable;
}

// How long a server's orderly close is given to be followed by the reset of a refusal.
inline constexpr std::chrono::milliseconds kRefusalResetWait{1000};

// Classifies a failure of the connection (a WireError); `connection` is the connection the
// request went out on, null when none could be made. Anything that is no WireError gives nothing.
//
// A server that serves another client closes a new connection at once, without reading a byte
// of it. Closed with the request unread, the system answers the request with a reset; closed
// before the request arrived, it answers the request's arrival with a reset within a round trip.
// So a reset before any reply byte is the refusal, and an orderly close that no reset follows is
// a server that had read the request and then went away (stopped, killed, crashed): the
// connection was lost. A reset that follows an orderly close answers what the client sent after
// the close: it is the refusal only while nothing was sent past the request.
std::optional<ConnectionFailure> classifyConnectionFailure(const std::exception_ptr& failure,
                                                           ReplyStream* connection);

// The status text that tells the user of the failure, in red: the design's message for a server
// that cannot be reached stays first, followed by what the attempt met, for `address` (nothing
// for an entry that names no server).
StatusText connectionFailureStatus(ConnectionFailure failure,
                                   const std::optional<ServerAddress>& address,
                                   const NetworkLimits& limits);

}  // namespace norvane::client
