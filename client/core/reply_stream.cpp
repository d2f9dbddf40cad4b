/*
 * Holds every read of a server's reply to an absolute deadline and notes which way bytes went.
 * expect() fixes the deadline for what is awaited, and each read passes it to the socket stream
 * before it blocks. Short reads therefore share one limit.
 */
#include "client/core/reply_stream.h"

namespace norvane::client {

ReplyStream::ReplyStream(TcpStream& stream, const NetworkLimits& limits)
    : stream_(stream), limits_(limits) {
    expect(ReplyWait::kAnswer);
}

void ReplyStream::expect(ReplyWait wait) {
    wait_ = wait;
    const auto now = std::chrono::steady_clock::now();
    switch (wait) {
        case ReplyWait::kAnswer:
            deadline_ = now + limits_.reply;
            break;
        case ReplyWait::kScan:
            deadline_ = now + limits_.scan;
            break;
        case ReplyWait::kTransfer:
            deadline_ = now + limits_.stall;
            pieceReceived_ = 0;
            break;
    }
}

void ReplyStream::startRead() {
    // Only a full piece renews the limit: after 65,535 bytes the old deadline stands, after 65,536
    // a new one starts.
    if (wait_ == ReplyWait::kTransfer && pieceReceived_ >= kStallPieceBytes) {
        deadline_ = std::chrono::steady_clock::now() + limits_.stall;
        pieceReceived_ = 0;
    }
    stream_.setReadDeadline(deadline_);
}

void ReplyStream::received(std::size_t count) {
    replied_ = true;
    pieceReceived_ += count;
}

void ReplyStream::writeAll(std::span<const std::byte> bytes) {
    failedReading_ = false;
    stream_.writeAll(bytes);
    // A send that throws never gets here, so refusable() keeps its answer.
    wroteBeyondRequest_ = wroteBeyondRequest_ || (requestSent_ && !bytes.empty());
}

std::size_t ReplyStream::readSome(std::span<std::byte> buffer) {
    startRead();
    // Stays set when the read throws, which marks the failure as a read's.
    failedReading_ = true;
    const std::size_t count = stream_.readSome(buffer);
    failedReading_ = false;
    received(count);
    return count;
}

std::optional<std::size_t> ReplyStream::spliceSome(int pipe, std::size_t most) {
    startRead();
    failedReading_ = true;
    const std::optional<std::size_t> count = stream_.spliceSome(pipe, most);
    failedReading_ = false;
    // Without a count, replied_ and the current piece stay unchanged.
    if (count) {
        received(*count);
    }
    return count;
}

}  // namespace norvane::client
