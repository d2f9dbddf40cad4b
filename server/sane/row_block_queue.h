#pragma once

#include <sane/sane.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace norvane::server {

// A few blocks of rows passed between the thread that reads a device and the one that encodes
// the page: the reader fills empty blocks and queues them, the encoder takes them in order and
// gives them back. Their number is fixed, so a reader ahead of the encoder waits, and memory
// does not grow with the page.
class RowBlockQueue {
  public:
    struct Block {
        std::vector<std::uint8_t> bytes;  // room for the block's rows
        std::size_t rows = 0;
    };

    RowBlockQueue(std::size_t blocks, std::size_t rowsPerBlock, std::size_t rowBytes);

    // The reader's side. An empty block, once one is free; null once the encoder has stopped.
    Block* emptyBlock();
    void push(Block* block);
    // No more blocks come; the frame ended with `status`.
    void close(SANE_Status status);

    // The encoder's side. The next full block; null after the last one (see status()).
    Block* fullBlock();
    void giveBack(Block* block);
    // The encoder takes no more blocks: a reader waiting for one is woken with none.
    void stop();
    bool stopped();
    SANE_Status status();

    std::size_t rowsPerBlock() const { return rowsPerBlock_; }

  private:
    std::size_t rowsPerBlock_;
    std::vector<Block> blocks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Block*> empty_;
    std::deque<Block*> full_;
    bool closed_ = false;
    bool stopped_ = false;
    SANE_Status status_ = SANE_STATUS_GOOD;
};

}  // namespace norvane::server
