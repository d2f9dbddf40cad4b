#pragma once

#include <sane/sane.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace norvane::server {

// One sane_read of a frame: at most `most` bytes into `data`, their count into `length`.
using FrameRead = std::function<SANE_Status(SANE_Byte* data, SANE_Int most, SANE_Int* length)>;

// The reads of the frame that sane_start has begun on `handle`. Once `cancelled` is set (by any
// thread), the next read cancels the scan at the device instead: sane_cancel comes from the
// thread that reads, as backends expect, never racing a sane_read of theirs under way.
inline FrameRead frameReadOf(SANE_Handle handle, const std::atomic<bool>* cancelled = nullptr) {
    return [handle, cancelled](SANE_Byte* data, SANE_Int most, SANE_Int* length) {
        if (cancelled != nullptr && *cancelled) {
            sane_cancel(handle);
            *length = 0;
            return SANE_STATUS_CANCELLED;
        }
        return sane_read(handle, data, most, length);
    };
}

// Reads the frame chunk by chunk and hands each complete line to `line`, which answers whether
// to go on; SANE_STATUS_EOF ends the frame as SANE_STATUS_GOOD, and a line handler that stops
// ends it as SANE_STATUS_CANCELLED.
template <typename LineHandler>
SANE_Status forEachLine(const FrameRead& read, std::vector<SANE_Byte>& chunk, std::size_t lineBytes,
                        LineHandler line) {
    std::vector<std::uint8_t> pending(lineBytes);
    std::size_t filled = 0;
    for (;;) {
        SANE_Int length = 0;
        const SANE_Status status = read(chunk.data(), static_cast<SANE_Int>(chunk.size()), &length);
        if (status == SANE_STATUS_EOF) {
            return SANE_STATUS_GOOD;
        }
        if (status != SANE_STATUS_GOOD) {
            return status;
        }
        std::size_t offset = 0;
        const auto available = static_cast<std::size_t>(std::max<SANE_Int>(length, 0));
        while (offset < available) {
            if (filled == 0 && available - offset >= lineBytes) {
                // Whole lines within the chunk go on without a copy.
                if (!line(chunk.data() + offset)) {
                    return SANE_STATUS_CANCELLED;
                }
                offset += lineBytes;
                continue;
            }
            const std::size_t take = std::min(lineBytes - filled, available - offset);
            std::memcpy(pending.data() + filled, chunk.data() + offset, take);
            filled += take;
            offset += take;
            if (filled == lineBytes) {
                filled = 0;
                if (!line(pending.data())) {
                    return SANE_STATUS_CANCELLED;
                }
            }
        }
    }
}

}  // namespace norvane::server
