/*
 * Circulates a fixed set of blocks between two threads under one mutex: emptyBlock, push,
 * fullBlock, giveBack, and round again. close and stop set flags that are never cleared and
 * release the side that waits.
 */
#include "server/sane/row_block_queue.h"

namespace norvane::server {

RowBlockQueue::RowBlockQueue(std::size_t blocks, std::size_t rowsPerBlock, std::size_t rowBytes)
    : rowsPerBlock_(rowsPerBlock), blocks_(blocks) {
    for (Block& block : blocks_) {
        block.bytes.resize(rowsPerBlock * rowBytes);
        // These pointers stay valid because blocks_ is never resized after construction.
        empty_.push_back(&block);
    }
}

RowBlockQueue::Block* RowBlockQueue::emptyBlock() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || !empty_.empty(); });
    if (stopped_) {
        return nullptr;
    }
    Block* block = empty_.back();
    empty_.pop_back();
    // A block given back still carries its old row count.
    block->rows = 0;
    return block;
}

void RowBlockQueue::push(Block* block) {
    {
        std::lock_guard lock(mutex_);
        full_.push_back(block);
    }
    // Both sides wait on one condition variable for different conditions, so all are woken to
    // recheck their own.
    changed_.notify_all();
}

void RowBlockQueue::close(SANE_Status status) {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        status_ = status;
    }
    changed_.notify_all();
}

RowBlockQueue::Block* RowBlockQueue::fullBlock() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return closed_ || !full_.empty(); });
    // Blocks queued before close are still handed out; null means closed and drained.
    if (full_.empty()) {
        return nullptr;
    }
    Block* block = full_.front();
    full_.pop_front();
    return block;
}

void RowBlockQueue::giveBack(Block* block) {
    {
        std::lock_guard lock(mutex_);
        empty_.push_back(block);
    }
    changed_.notify_all();
}

void RowBlockQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

bool RowBlockQueue::stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
}

SANE_Status RowBlockQueue::status() {
    std::lock_guard lock(mutex_);
    return status_;
}

}  // namespace norvane::server
