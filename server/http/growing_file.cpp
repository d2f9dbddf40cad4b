/*
 * Lets a file be read while another thread is still writing it. The producer writes to the path
 * and then settles the state as complete or failed; readers keep their own position and are told
 * to wait when they catch up with a file that still grows. The mutex guards the state alone, not
 * the bytes, so the producer must have written everything before it calls complete().
 */
#include "server/http/growing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace norvane::server::http {

GrowingFile::GrowingFile(std::filesystem::path path) : path_(std::move(path)) {}

GrowingFile::State GrowingFile::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void GrowingFile::complete() {
    settle(State::Complete);
}

void GrowingFile::fail() {
    settle(State::Failed);
}

// Unlike fail(), this overrides a file already complete, so that readers still under way fail at
// their next read.
void GrowingFile::withdraw() {
    {
        std::lock_guard lock(mutex_);
        state_ = State::Failed;
    }
    ended_.notify_all();
}

// The first ending wins: a fail() after complete() changes nothing.
void GrowingFile::settle(State state) {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Growing) {
            return;
        }
        state_ = state;
    }
    ended_.notify_all();
}

// A result of Growing means that the limit ran out first.
GrowingFile::State GrowingFile::awaitEnd(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, limit, [this] { return state_ != State::Growing; });
    return state_;
}

// The reader keeps a reference, so the file object must outlive it. Without a length it reads to
// the end of the file.
GrowingFileReader::GrowingFileReader(const GrowingFile& file, std::uint64_t offset,
                                     std::optional<std::uint64_t> length)
    : file_(file), position_(offset), left_(length) {}

GrowingFileReader::~GrowingFileReader() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

GrowingFileReader::Read GrowingFileReader::read(char* into, std::size_t room) {
    // Tested before the state, so a part already delivered whole ends well even if the file fails
    // afterwards.
    if (left_ && *left_ == 0) {
        return {Status::End, 0};
    }
    // The state is taken before the bytes: a file that was whole then has all its bytes on disk
    // now, so finding none means its end.
    const GrowingFile::State state = file_.state();
    if (state == GrowingFile::State::Failed) {
        return {Status::Failed, 0};
    }
    if (descriptor_ < 0) {
        descriptor_ = ::open(file_.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor_ < 0) {
            // The producer creates the file once its first bytes are on their way.
            return {errno == ENOENT && state == GrowingFile::State::Growing ? Status::Wait
                                                                            : Status::Failed,
                    0};
        }
    }
    // With 100 bytes left and room for 4096, 100 are asked for, so nothing past the part is sent.
    if (left_) {
        room = static_cast<std::size_t>(std::min<std::uint64_t>(room, *left_));
    }
    ssize_t got = 0;
    do {
        got = ::pread(descriptor_, into, room, static_cast<off_t>(position_));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return {Status::Failed, 0};
    }
    // `room` must not be zero, as an empty read is taken here for having reached the current end
    // of the file.
    if (got == 0) {
        if (state == GrowingFile::State::Growing) {
            return {Status::Wait, 0};
        }
        // Whole, yet shorter than the part asked for.
        return {left_ ? Status::Failed : Status::End, 0};
    }
    position_ += static_cast<std::uint64_t>(got);
    if (left_) {
        *left_ -= static_cast<std::uint64_t>(got);
    }
    // The last field tells the caller that this data finishes the part, without another read. It
    // stays false when no length was given.
    return {Status::Data, static_cast<std::size_t>(got), left_ && *left_ == 0};
}

}  // namespace norvane::server::http
