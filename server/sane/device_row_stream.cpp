#include "server/sane/device_row_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "server/sane/row_block_queue.h"

namespace norvane::server {

namespace {

// Enough to even out the device's bursts and the encoder's, little enough to stay in cache.
constexpr std::size_t kBlockBytes = 128 * 1024;
constexpr std::size_t kBlocks = 4;

// The reading thread: decoded rows into blocks, up to `height` rows, then the frame's end.
void readBlocks(const FrameRead& read, std::vector<SANE_Byte>& chunk, SaneLineDecoder& decoder,
                std::int32_t height, std::size_t rowBytes, RowBlockQueue& queue) {
    RowBlockQueue::Block* block = nullptr;
    std::int32_t rows = 0;
    SANE_Status status = SANE_STATUS_GOOD;
    try {
        status = forEachLine(read, chunk, decoder.lineBytes(), [&](const std::uint8_t* line) {
            if (rows == height) {
                // More lines than announced: the page ends where it said, the frame is read on.
                return !queue.stopped();
            }
            if (block == nullptr && (block = queue.emptyBlock()) == nullptr) {
                return false;
            }
            std::memcpy(block->bytes.data() + block->rows * rowBytes, decoder.decode(line),
                        rowBytes);
            ++rows;
            if (++block->rows == queue.rowsPerBlock()) {
                queue.push(block);
                block = nullptr;
            }
            return true;
        });
    } catch (const std::bad_alloc&) {
        status = SANE_STATUS_NO_MEM;
    }
    if (block != nullptr) {
        queue.push(block);
    }
    queue.close(status);
}

// The reading thread for lines that are their rows as they come: the device reads straight into
// the blocks, a line split across reads as any other, and nothing is copied. Beyond `height` rows
// the frame is read on into `chunk` and dropped; a line the frame ends in the middle of is dropped.
void readBlocksDirectly(const FrameRead& read, std::vector<SANE_Byte>& chunk, std::int32_t height,
                        std::size_t rowBytes, RowBlockQueue& queue) {
    const std::size_t pageBytes = static_cast<std::size_t>(height) * rowBytes;
    const std::size_t blockBytes = queue.rowsPerBlock() * rowBytes;
    std::size_t stored = 0;
    RowBlockQueue::Block* block = nullptr;
    std::size_t filled = 0;
    SANE_Status status = SANE_STATUS_GOOD;
    for (;;) {
        SANE_Byte* into = chunk.data();
        std::size_t room = chunk.size();
        if (stored < pageBytes) {
            if (block == nullptr && (block = queue.emptyBlock()) == nullptr) {
                status = SANE_STATUS_CANCELLED;
                break;
            }
            into = block->bytes.data() + filled;
            room = std::min(blockBytes - filled, pageBytes - stored);
        } else if (queue.stopped()) {
            status = SANE_STATUS_CANCELLED;
            break;
        }
        SANE_Int length = 0;
        status = read(into, static_cast<SANE_Int>(std::min<std::size_t>(room, 1 << 30)), &length);
        if (status != SANE_STATUS_GOOD) {
            break;
        }
        if (stored == pageBytes) {
            continue;
        }
        const auto count = std::min(static_cast<std::size_t>(std::max<SANE_Int>(length, 0)), room);
        filled += count;
        stored += count;
        block->rows = filled / rowBytes;
        if (filled == blockBytes || stored == pageBytes) {
            queue.push(block);
            block = nullptr;
            filled = 0;
        }
    }
    if (block != nullptr) {
        queue.push(block);
    }
    queue.close(status == SANE_STATUS_EOF ? SANE_STATUS_GOOD : status);
}

// Stops the reading thread and waits for it, however the page ends.
class ReaderThread {
  public:
    ReaderThread(RowBlockQueue& queue, std::thread thread)
        : queue_(queue), thread_(std::move(thread)) {}
    ~ReaderThread() {
        queue_.stop();
        thread_.join();
    }
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

  private:
    RowBlockQueue& queue_;
    std::thread thread_;
};

}  // namespace

SANE_Status streamRows(const FrameRead& read, std::vector<SANE_Byte>& chunk,
                       SaneLineDecoder decoder, const PageLayout& layout, RowSink& sink) {
    const std::size_t rowBytes = layout.rowBytes();
    RowBlockQueue queue(kBlocks, std::max<std::size_t>(1, kBlockBytes / rowBytes), rowBytes);
    std::int32_t rows = 0;
    {
        const ReaderThread reader(
            queue, std::thread([&] {
                if (decoder.passesLinesThrough()) {
                    readBlocksDirectly(read, chunk, layout.height, rowBytes, queue);
                } else {
                    readBlocks(read, chunk, decoder, layout.height, rowBytes, queue);
                }
            }));
        while (RowBlockQueue::Block* block = queue.fullBlock()) {
            for (std::size_t row = 0; row < block->rows; ++row) {
                sink.writeRow(block->bytes.data() + row * rowBytes);
            }
            rows += static_cast<std::int32_t>(block->rows);
            queue.giveBack(block);
        }
    }
    const SANE_Status status = queue.status();
    if (status != SANE_STATUS_GOOD) {
        return status;
    }
    if (rows == 0) {
        return SANE_STATUS_IO_ERROR;
    }
    const std::vector<std::uint8_t> white(rowBytes, layout.kind == RowKind::Bit1 ? 0x00 : 0xFF);
    for (; rows < layout.height; ++rows) {
        sink.writeRow(white.data());
    }
    return SANE_STATUS_GOOD;
}

}  // namespace norvane::server
