/*
 * Fetches a preview picture over a connection of its own and turns what goes wrong into an outcome
 * kind. fetchPreview() connects, layers the timed reply stream and the wire on the connection, and
 * calls readPreview(), which sends the whole request before it reads the resolution, the length
 * and the bytes. A cancel outranks any error it causes on the way.
 */
#include "client/core/preview_query.h"

#include "client/core/connection_failure.h"
#include "client/core/server_address.h"
#include "common/protocol/command_code.h"
#include "common/protocol/greeting.h"
#include "common/wire_error.h"

namespace norvane::client {

namespace {

PreviewOutcome failed(PreviewOutcome::Kind kind) {
    PreviewOutcome outcome;
    outcome.kind = kind;
    return outcome;
}

}  // namespace

// Wire errors leave as exceptions; only a refused length is returned, as kNoImage with the
// resolution already filled in.
PreviewOutcome readPreview(WireChannel& wire, const std::string& scannerName, ReplyStream* reply) {
    wire.writeLine(protocol::kCommandGreeting);
    wire.writeInteger(protocol::C_Preview);
    wire.writeLine(scannerName);
    wire.writeInteger(protocol::kEndCode);

    // The server answers once the device has scanned the glass.
    if (reply != nullptr) {
        reply->requestSent();
        reply->expect(ReplyWait::kScan);
    }
    PreviewOutcome outcome;
    outcome.resolution = wire.readInteger();
    const std::int32_t length = wire.readInteger();
    // The length has arrived, so the device is done and the long scan limit no longer fits.
    if (reply != nullptr) {
        reply->expect(ReplyWait::kTransfer);
    }
    // Tested before the reserve below, so that an announced length cannot claim more than 64 MiB
    // of memory. Exactly 67108864 bytes still pass.
    if (length <= 0 || length > kMaxPreviewBytes) {
        outcome.kind = PreviewOutcome::kNoImage;
        return outcome;
    }
    outcome.image.reserve(static_cast<std::size_t>(length));
    wire.readRawFile(length, [&outcome](std::span<const std::byte> bytes) {
        const auto* first = reinterpret_cast<const unsigned char*>(bytes.data());
        outcome.image.insert(outcome.image.end(), first, first + bytes.size());
    });
    outcome.kind = PreviewOutcome::kImage;
    return outcome;
}

PreviewOutcome fetchPreview(const std::string& serverEntry, const std::string& scannerName,
                            JobControl& control) {
    // Declared outside the try blocks to carry the inner handler's finding to the outer one.
    std::optional<ConnectionFailure> failure;
    try {
        const auto address = parseServerAddress(serverEntry);
        if (!address) {
            return failed(PreviewOutcome::kUnreachable);
        }
        WatchedConnection connection(control, *address);
        ReplyStream reply(connection.stream(), control.limits());
        WireChannel wire(reply);
        try {
            return readPreview(wire, scannerName, &reply);
        } catch (...) {
            if (!control.cancelled()) {
                // Classified here because `reply` is still alive; by the time the outer handler
                // runs, unwinding has destroyed it and the connection.
                failure = classifyConnectionFailure(std::current_exception(), &reply);
            }
            throw;
        }
    } catch (const JobCancelledError&) {
        return failed(PreviewOutcome::kCancelled);
    } catch (...) {
        // Cancelling interrupts the stream, which can surface as an ordinary socket error, so the
        // flag is asked before the error is judged.
        if (control.cancelled()) {
            return failed(PreviewOutcome::kCancelled);
        }
        if (!failure) {
            // Nothing was classified inside, as when connecting itself failed and there was no
            // reply stream yet.
            failure = classifyConnectionFailure(std::current_exception(), nullptr);
        }
        if (!failure) {
            return failed(PreviewOutcome::kUnreachable);
        }
        if (noConnection(*failure)) {
            PreviewOutcome outcome = failed(PreviewOutcome::kUnreachable);
            outcome.unreachable = *failure;
            return outcome;
        }
        switch (*failure) {
            case ConnectionFailure::kStoppedAnswering:
                return failed(PreviewOutcome::kStoppedAnswering);
            case ConnectionFailure::kBadReply:
                return failed(PreviewOutcome::kBadReply);
            default:
                // With the end code sent ahead, a server that could not open the scanner or
                // scan closes the connection, before or after the resolution, and so may a busy
                // one: no picture, but no broken network either.
                break;
        }
        return failed(PreviewOutcome::kNoImage);
    }
}

}  // namespace norvane::client
