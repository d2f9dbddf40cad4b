#include "client/core/preview_query.h"

#include "client/core/connection_failure.h"
#include "client/core/server_address.h"
#include "common/wire_error.h"

namespace norvane::client {

namespace {

constexpr std::int32_t kPreviewCommand = 24;
constexpr std::int32_t kEndCommand = 999;

PreviewOutcome failed(PreviewOutcome::Kind kind) {
    PreviewOutcome outcome;
    outcome.kind = kind;
    return outcome;
}

}  // namespace

PreviewOutcome readPreview(WireChannel& wire, const std::string& scannerName) {
    wire.writeLine("Norvane Pro");
    wire.writeInteger(kPreviewCommand);
    wire.writeLine(scannerName);
    wire.writeInteger(kEndCommand);

    PreviewOutcome outcome;
    outcome.resolution = wire.readInteger();
    const std::int32_t length = wire.readInteger();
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
    try {
        const auto address = parseServerAddress(serverEntry);
        if (!address) {
            return failed(PreviewOutcome::kUnreachable);
        }
        WatchedConnection connection(control, *address);
        WireChannel wire(connection.stream());
        return readPreview(wire, scannerName);
    } catch (const JobCancelledError&) {
        return failed(PreviewOutcome::kCancelled);
    } catch (const SocketError& error) {
        if (control.cancelled()) {
            return failed(PreviewOutcome::kCancelled);
        }
        return failed(isBusyRefusal(error.code()) ? PreviewOutcome::kBusy
                                                  : PreviewOutcome::kUnreachable);
    } catch (const PeerClosedError&) {
        if (control.cancelled()) {
            return failed(PreviewOutcome::kCancelled);
        }
        // With the end code sent ahead, a server that could not open the scanner closes without
        // a word, and so may a busy one: neither is a broken network.
        return failed(PreviewOutcome::kNoImage);
    } catch (const std::exception&) {
        return failed(PreviewOutcome::kUnreachable);
    }
}

}  // namespace norvane::client
