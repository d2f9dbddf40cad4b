/*
 * Sorts a caught exception into a reason for the user by rethrowing it and matching its type; a
 * socket error is then judged by how far the exchange had come.
 */
#include "client/core/connection_failure.h"

#include <asio/error.hpp>
#include <system_error>

#include "common/wire_error.h"

namespace norvane::client {

namespace {

bool endedByPeer(const std::error_code& code) {
    return code == asio::error::connection_reset || code == asio::error::connection_aborted ||
           code == asio::error::broken_pipe;
}

ConnectionFailure classifySocketError(const std::error_code& code, bool connected, bool replied) {
    // Tested first, so that a time-out while still connecting gives kUnreachable and not
    // kStoppedAnswering.
    if (!connected) {
        return ConnectionFailure::kUnreachable;
    }
    if (code == std::errc::timed_out) {
        return ConnectionFailure::kStoppedAnswering;
    }
    if (endedByPeer(code) && !replied) {
        return ConnectionFailure::kBusy;
    }
    return ConnectionFailure::kLost;
}

}  // namespace

std::optional<ConnectionFailure> classifyConnectionFailure(const std::exception_ptr& failure,
                                                           bool connected, bool replied) {
    // `failure` must hold an exception, as rethrowing a null pointer is undefined. Handlers are
    // tried from the top, so WireError follows the specific kinds; placed first, it would turn
    // those derived from it into kLost.
    try {
        std::rethrow_exception(failure);
    } catch (const SocketError& error) {
        return classifySocketError(error.code(), connected, replied);
    } catch (const PeerClosedError&) {
        return replied ? ConnectionFailure::kLost : ConnectionFailure::kBusy;
    } catch (const ProtocolLimitError&) {
        return ConnectionFailure::kBadReply;
    } catch (const WireError&) {
        return ConnectionFailure::kLost;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace norvane::client
