/*
 * Moves integers, lines, blocks, lists and raw files between a byte stream and memory or files.
 * Writes go straight to the stream, while reads share one buffer in which begin_ and end_ bound
 * the bytes received but not yet handed out, so a reader must use up that range before it turns to
 * the stream. Larger reads are built from smaller ones, and nested ItemRead guards hold them to
 * one deadline. A received file goes through a pipe where the stream can splice, and through the
 * buffer otherwise.
 */
#include "common/wire.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/wire_error.h"

namespace norvane {

namespace {

std::span<const std::byte> asBytes(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

}  // namespace

// Items nest: readBlock holds a guard while readInteger and readRawFile make their own. Only the
// step from depth 0 to 1 sets the deadline, so a block's length and its bytes share one allowance.
WireChannel::ItemRead::ItemRead(WireChannel& channel) : channel_(channel) {
    if (channel_.itemDepth_++ == 0 && channel_.readTimeout_) {
        channel_.stream_.setReadDeadline(std::chrono::steady_clock::now() + *channel_.readTimeout_);
    }
}

// Runs when a read throws as well, so the depth still returns to 0 and the next item gets a fresh
// deadline.
WireChannel::ItemRead::~ItemRead() {
    if (--channel_.itemDepth_ == 0 && channel_.readTimeout_) {
        channel_.stream_.setReadDeadline(std::nullopt);
    }
}

// Both callers come here with the range empty, so the rewind offers readSome the whole buffer.
// Without it end_ would creep to the buffer's end and leave no room.
void WireChannel::fill() {
    if (begin_ == end_) {
        begin_ = end_ = 0;
    }
    end_ += stream_.readSome(std::span(buffer_).subspan(end_));
}

// Gives what is at hand, which may be less than asked: with 10 bytes buffered and 100 wanted it
// returns 10 and leaves the stream alone. The piece points into buffer_, so it must be used before
// the next fill overwrites it.
std::span<const std::byte> WireChannel::readAvailable(std::size_t atMost) {
    if (begin_ == end_) {
        fill();
    }
    const std::size_t count = std::min(atMost, end_ - begin_);
    std::span<const std::byte> piece(buffer_.data() + begin_, count);
    begin_ += count;
    return piece;
}

void WireChannel::readExactly(std::span<std::byte> target) {
    while (!target.empty()) {
        const auto piece = readAvailable(target.size());
        std::memcpy(target.data(), piece.data(), piece.size());
        target = target.subspan(piece.size());
    }
}

void WireChannel::writeInteger(std::int32_t value) {
    // Shifting the unsigned form keeps negative values well defined: 258 goes out as 00 00 01 02,
    // and -2 as FF FF FF FE.
    const auto bits = static_cast<std::uint32_t>(value);
    const std::array<std::byte, 4> bytes{std::byte(bits >> 24), std::byte(bits >> 16),
                                         std::byte(bits >> 8), std::byte(bits)};
    stream_.writeAll(bytes);
}

std::int32_t WireChannel::readInteger() {
    const ItemRead item(*this);
    std::array<std::byte, 4> bytes{};
    readExactly(bytes);
    const std::uint32_t bits = std::to_integer<std::uint32_t>(bytes[0]) << 24 |
                               std::to_integer<std::uint32_t>(bytes[1]) << 16 |
                               std::to_integer<std::uint32_t>(bytes[2]) << 8 |
                               std::to_integer<std::uint32_t>(bytes[3]);
    return static_cast<std::int32_t>(bits);
}

void WireChannel::writeLine(std::string_view text) {
    // Text and line end are joined first so that they leave in one write.
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    stream_.writeAll(asBytes(line));
}

std::string WireChannel::readLine() {
    const ItemRead item(*this);
    std::string line;
    for (;;) {
        if (begin_ == end_) {
            fill();
        }
        const auto* first = buffer_.data() + begin_;
        const auto* last = buffer_.data() + end_;
        const auto* lf = std::find(first, last, std::byte{'\n'});
        const std::size_t taken = static_cast<std::size_t>(lf - first);
        // Checked before appending, so a peer that sends no LF cannot make the line grow past the
        // limit. A CR counts too: 16383 characters and a CR pass, 16384 and a CR do not.
        if (line.size() + taken > kMaxLineLength) {
            throw ProtocolLimitError("Wire line longer than " + std::to_string(kMaxLineLength) +
                                     " bytes");
        }
        line.append(reinterpret_cast<const char*>(first), taken);
        if (lf != last) {
            begin_ += taken + 1;
            // The CR is taken from the collected line, not from the buffer, because it may have
            // come with an earlier fill than its LF.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        begin_ = end_;
    }
}

void WireChannel::writeRawText(std::string_view text) {
    stream_.writeAll(asBytes(text));
}

std::string WireChannel::readRawText(std::int32_t length) {
    std::string text;
    if (length > 0) {
        readRawFile(length, [&text](std::span<const std::byte> piece) {
            text.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        });
    }
    return text;
}

void WireChannel::writeBlock(std::span<const std::byte> bytes) {
    writeInteger(static_cast<std::int32_t>(bytes.size()));
    stream_.writeAll(bytes);
}

std::vector<std::byte> WireChannel::readBlock(std::size_t keep) {
    const ItemRead item(*this);
    const std::int32_t length = readInteger();
    std::vector<std::byte> block;
    if (length <= 0) {
        return block;
    }
    // With keep 100 and an announced length of 250, 100 bytes are stored and 150 discarded, which
    // leaves the channel at the start of the next item.
    const std::size_t kept = std::min(keep, static_cast<std::size_t>(length));
    readRawFile(static_cast<std::int64_t>(kept), [&block](std::span<const std::byte> piece) {
        block.insert(block.end(), piece.begin(), piece.end());
    });
    discard(length - static_cast<std::int64_t>(kept));
    return block;
}

void WireChannel::writeDotTerminatedList(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines) {
        // A line holding "." alone goes out as "..", so it cannot be taken for the end of the
        // list.
        if (line.starts_with('.')) {
            bytes += '.';
        }
        bytes.append(line).append("\r\n");
    }
    bytes.append(".\r\n");
    stream_.writeAll(asBytes(bytes));
}

void WireChannel::writeRawFile(const std::filesystem::path& path) {
    const auto file = OwnFile::open(path);
    if (!file) {
        throw LocalFileError("Cannot open " + path.string());
    }
    writeRawFile(*file);
}

// Sends in chunks of at most 256 KiB: a file of 600 KiB goes out as 256, 256 and 88 if each read
// is full. A short read only moves the offset by what came. pread leaves the descriptor's own
// position untouched.
void WireChannel::writeRawFile(const OwnFile& file) {
    std::vector<std::byte> chunk(256 * 1024);
    std::uint64_t offset = 0;
    while (offset < file.size()) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), file.size() - offset));
        const ssize_t count =
            ::pread(file.descriptor(), chunk.data(), wanted, static_cast<off_t>(offset));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // Fewer bytes than announced would leave the peer waiting for the rest.
            throw LocalFileError("Cannot read a file to send");
        }
        stream_.writeAll(std::span(chunk.data(), static_cast<std::size_t>(count)));
        offset += static_cast<std::uint64_t>(count);
    }
}

// The piece given to the sink lies in buffer_ and holds only during the call. A length of 0 or
// less never calls the sink.
void WireChannel::readRawFile(std::int64_t length,
                              const std::function<void(std::span<const std::byte>)>& sink) {
    const ItemRead item(*this);
    while (length > 0) {
        const auto piece = readAvailable(static_cast<std::size_t>(
            std::min<std::int64_t>(length, static_cast<std::int64_t>(buffer_.size()))));
        sink(piece);
        length -= static_cast<std::int64_t>(piece.size());
    }
}

// The three stages count down the same length, so each takes over exactly where the one before
// stopped.
void WireChannel::readRawFileInto(std::int64_t length, int file,
                                  const std::function<void(std::size_t)>& stored) {
    const ItemRead item(*this);
    // What the channel has read ahead already goes first.
    if (length > 0 && begin_ < end_) {
        const auto count =
            static_cast<std::size_t>(std::min<std::int64_t>(length, std::int64_t(end_ - begin_)));
        writeToFile(file, std::span(buffer_.data() + begin_, count));
        begin_ += count;
        length -= static_cast<std::int64_t>(count);
        stored(count);
    }
    // The pipe is tried once per channel. If it cannot be had, or is given up below, later files
    // go through the buffer without another attempt.
    if (length > 0 && !spliceTried_) {
        spliceTried_ = true;
        pipe_ = FilePipe::open();
    }
    // Asking for no more than the remaining length leaves the bytes of the next item in the
    // stream.
    while (length > 0 && pipe_) {
        const auto most = static_cast<std::size_t>(
            std::min<std::int64_t>(length, static_cast<std::int64_t>(pipe_->capacity())));
        const std::optional<std::size_t> moved = stream_.spliceSome(pipe_->inlet(), most);
        // No value means that the stream does not splice, and the remaining length falls to
        // readRawFile below.
        if (!moved) {
            pipe_.reset();
            break;
        }
        try {
            pipe_->emptyInto(file, *moved);
        } catch (...) {
            // Bytes may be left in the pipe: they must never reach another file.
            pipe_.reset();
            throw;
        }
        length -= static_cast<std::int64_t>(*moved);
        stored(*moved);
    }
    readRawFile(length, [&](std::span<const std::byte> piece) {
        writeToFile(file, piece);
        stored(piece.size());
    });
}

void WireChannel::discard(std::int64_t length) {
    readRawFile(length, [](std::span<const std::byte>) {});
}

}  // namespace norvane
