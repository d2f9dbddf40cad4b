/*
 * Turns the exception that ended a server exchange into a ConnectionFailure, and that into the red
 * text the user reads. With no connection the error alone decides; with one, what it had already
 * sent and received counts too, because the same reset can mean a refusal or a loss. Classifying
 * may wait on the socket, while building the text only formats its arguments.
 */
#include "client/core/connection_failure.h"

#include <asio/error.hpp>
#include <cstdio>
#include <system_error>

#include "common/wire_error.h"

namespace norvane::client {

namespace {

bool endedByPeer(const std::error_code& code) {
    return code == asio::error::connection_reset || code == asio::error::connection_aborted ||
           code == asio::error::broken_pipe;
}

// A temporary resolver failure (host_not_found_try_again) counts as an unknown name too.
bool nameUnknown(const std::error_code& code) {
    return code == asio::error::host_not_found || code == asio::error::host_not_found_try_again ||
           code == asio::error::no_data || code == asio::error::no_recovery ||
           code == asio::error::service_not_found;
}

ConnectionFailure attemptFailure(const std::error_code& code) {
    if (nameUnknown(code)) {
        return ConnectionFailure::kNoSuchHost;
    }
    if (code == asio::error::connection_refused) {
        return ConnectionFailure::kRefused;
    }
    // The std::errc value matches any code whose category maps to that condition; the asio value
    // matches only its own code and category.
    if (code == std::errc::timed_out || code == asio::error::timed_out) {
        return ConnectionFailure::kNoAnswer;
    }
    return ConnectionFailure::kUnreachable;
}

ConnectionFailure exchangeFailure(const std::error_code& code, ReplyStream& connection) {
    if (code == std::errc::timed_out) {
        return ConnectionFailure::kStoppedAnswering;
    }
    // A reset met by a read, before any reply, came with no orderly close before it (after one,
    // the system reads the end, not the reset): the server closed with the request unread, as
    // its refusal does even when the client has already sent a flatbed page's "y" in the time
    // the refusal takes. One met by a send is the refusal only while nothing went past the
    // request.
    if (endedByPeer(code) && !connection.replied() &&
        (connection.failedReading() || connection.refusable())) {
        return ConnectionFailure::kBusy;
    }
    // A reset after reply bytes came ends here, as does one met by a send once more than the
    // request had gone out.
    return ConnectionFailure::kLost;
}

}  // namespace

std::optional<ConnectionFailure> classifyConnectionFailure(const std::exception_ptr& failure,
                                                           ReplyStream* connection) {
    try {
        // Rethrowing lets the handlers sort the failure by type, so `failure` must not be null.
        // The WireError handler has to stay below the more specific ones, or it would take their
        // cases.
        std::rethrow_exception(failure);
    } catch (const SocketError& error) {
        return connection == nullptr ? attemptFailure(error.code())
                                     : exchangeFailure(error.code(), *connection);
    } catch (const PeerClosedError&) {
        // The wait comes last in the condition, so only a connection that can still have been
        // refused holds the caller up, for as long as kRefusalResetWait.
        if (connection != nullptr && connection->refusable() &&
            connection->tcp().resetFollows(kRefusalResetWait)) {
            return ConnectionFailure::kBusy;
        }
        return ConnectionFailure::kLost;
    } catch (const ProtocolLimitError&) {
        return ConnectionFailure::kBadReply;
    } catch (const WireError&) {
        return connection == nullptr ? ConnectionFailure::kUnreachable : ConnectionFailure::kLost;
    } catch (...) {
        return std::nullopt;
    }
}

StatusText connectionFailureStatus(ConnectionFailure failure,
                                   const std::optional<ServerAddress>& address,
                                   const NetworkLimits& limits) {
    // Failures to connect extend this text; those of a standing connection return a text of their
    // own instead.
    StatusText status = StatusText::of(messages::kCannotReachServer, true);
    const std::string host = address ? address->host : std::string();
    const std::string port = address ? std::to_string(address->port) : std::string();
    switch (failure) {
        case ConnectionFailure::kNoSuchHost:
            return status.then(messages::kNoSuchHost, {host});
        case ConnectionFailure::kRefused:
            return status.then(messages::kConnectionRefused, {host, port});
        case ConnectionFailure::kNoAnswer: {
            const auto seconds = std::chrono::duration<double>(limits.connect).count();
            // "%g" drops trailing zeros: a limit of 5000 ms reads "5", one of 2500 ms "2.5".
            char text[32];
            std::snprintf(text, sizeof text, "%g", seconds);
            return status.then(messages::kNoAnswer, {host, text});
        }
        case ConnectionFailure::kUnreachable:
            return address ? status.then(messages::kNoRoute, {host}) : status;
        case ConnectionFailure::kBusy:
            return StatusText::of(messages::kServerBusy, true);
        case ConnectionFailure::kStoppedAnswering:
            return StatusText::of(messages::kServerStoppedAnswering, true);
        case ConnectionFailure::kLost:
            return StatusText::of(messages::kConnectionLost, true);
        case ConnectionFailure::kBadReply:
            return StatusText::of(messages::kInvalidReply, true);
    }
    // Each enumerator returns above; this serves only a value outside the enum.
    return status;
}

}  // namespace norvane::client
