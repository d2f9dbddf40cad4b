#include "wire.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "wire_error.h"

namespace norvane {

namespace {

std::span<const std::byte> asBytes(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

}  // namespace

void WireChannel::fill() {
    if (begin_ == end_) {
        begin_ = end_ = 0;
    }
    end_ += stream_.readSome(std::span(buffer_).subspan(end_));
}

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
    const auto bits = static_cast<std::uint32_t>(value);
    const std::array<std::byte, 4> bytes{std::byte(bits >> 24), std::byte(bits >> 16),
                                         std::byte(bits >> 8), std::byte(bits)};
    stream_.writeAll(bytes);
}

std::int32_t WireChannel::readInteger() {
    std::array<std::byte, 4> bytes{};
    readExactly(bytes);
    const std::uint32_t bits = std::to_integer<std::uint32_t>(bytes[0]) << 24 |
                               std::to_integer<std::uint32_t>(bytes[1]) << 16 |
                               std::to_integer<std::uint32_t>(bytes[2]) << 8 |
                               std::to_integer<std::uint32_t>(bytes[3]);
    return static_cast<std::int32_t>(bits);
}

void WireChannel::writeLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    stream_.writeAll(asBytes(line));
}

std::string WireChannel::readLine() {
    std::string line;
    for (;;) {
        if (begin_ == end_) {
            fill();
        }
        const auto* first = buffer_.data() + begin_;
        const auto* last = buffer_.data() + end_;
        const auto* lf = std::find(first, last, std::byte{'\n'});
        const std::size_t taken = static_cast<std::size_t>(lf - first);
        if (line.size() + taken > kMaxLineLength) {
            throw ProtocolLimitError("Wire line longer than " + std::to_string(kMaxLineLength) +
                                     " bytes");
        }
        line.append(reinterpret_cast<const char*>(first), taken);
        if (lf != last) {
            begin_ += taken + 1;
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
    const std::int32_t length = readInteger();
    std::vector<std::byte> block;
    if (length <= 0) {
        return block;
    }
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
        if (line.starts_with('.')) {
            bytes += '.';
        }
        bytes.append(line).append("\r\n");
    }
    bytes.append(".\r\n");
    stream_.writeAll(asBytes(bytes));
}

void WireChannel::writeRawFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw LocalFileError("Cannot open " + path.string());
    }
    std::vector<char> chunk(256 * 1024);
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto count = static_cast<std::size_t>(file.gcount());
        if (count > 0) {
            stream_.writeAll(std::as_bytes(std::span(chunk.data(), count)));
        }
    }
    if (file.bad()) {
        throw LocalFileError("Cannot read " + path.string());
    }
}

void WireChannel::readRawFile(std::int64_t length,
                              const std::function<void(std::span<const std::byte>)>& sink) {
    while (length > 0) {
        const auto piece = readAvailable(static_cast<std::size_t>(
            std::min<std::int64_t>(length, static_cast<std::int64_t>(buffer_.size()))));
        sink(piece);
        length -= static_cast<std::int64_t>(piece.size());
    }
}

void WireChannel::discard(std::int64_t length) {
    readRawFile(length, [](std::span<const std::byte>) {});
}

}  // namespace norvane
