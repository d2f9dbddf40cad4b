#include "client/core/scanner_list_query.h"

#include "client/core/connection_failure.h"
#include "common/wire_error.h"

namespace norvane::client {

namespace {

constexpr std::int32_t kScannersListCommand = 21;
constexpr std::int32_t kEndCommand = 999;

}  // namespace

ScannerListOutcome readScannerList(WireChannel& wire) {
    ScannerListOutcome outcome;
    wire.writeLine("Norvane Pro");
    wire.writeInteger(kScannersListCommand);
    const std::int32_t count = wire.readInteger();
    if (count < 2) {
        outcome.kind = ScannerListOutcome::kNoScanners;
    } else {
        wire.readLine();
        for (std::int32_t i = 1; i < count; ++i) {
            outcome.scanners.push_back(wire.readLine());
        }
        outcome.kind = ScannerListOutcome::kListed;
    }
    wire.writeInteger(kEndCommand);
    return outcome;
}

ScannerListOutcome QueryScannerList(const std::string& serverEntry, JobControl& control) {
    bool replied = false;
    try {
        const auto address = parseServerAddress(serverEntry);
        if (!address) {
            return {};
        }
        WatchedConnection connection(control, *address);
        ReplyWatchingStream watched(connection.stream());
        WireChannel wire(watched);
        try {
            return readScannerList(wire);
        } catch (...) {
            replied = watched.replied();
            throw;
        }
    } catch (const JobCancelledError&) {
        return {ScannerListOutcome::kCancelled, {}};
    } catch (const SocketError& error) {
        if (control.cancelled()) {
            return {ScannerListOutcome::kCancelled, {}};
        }
        return {isBusyRefusal(error.code()) ? ScannerListOutcome::kBusy
                                            : ScannerListOutcome::kUnreachable,
                {}};
    } catch (const PeerClosedError&) {
        if (control.cancelled()) {
            return {ScannerListOutcome::kCancelled, {}};
        }
        return {replied ? ScannerListOutcome::kUnreachable : ScannerListOutcome::kBusy, {}};
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace norvane::client
