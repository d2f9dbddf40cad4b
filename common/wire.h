#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_stream.h"
#include "common/file_pipe.h"
#include "common/own_file.h"

namespace norvane {

// The byte forms in which server and client exchange integers, lines, blocks, lists and files.
// Text is passed through byte for byte (single-byte code page, no conversion).
class WireChannel {
  public:
    static constexpr std::size_t kMaxLineLength = 16384;

    explicit WireChannel(ByteStream& stream) : stream_(stream) {}
    WireChannel(const WireChannel&) = delete;
    WireChannel& operator=(const WireChannel&) = delete;

    // Each read of one item (an integer, a line, raw text, a block, a raw file, a discard) must
    // be complete within `timeout`, counted from the start of the item, so a peer that trickles
    // bytes is held to it as well; a late item fails with SocketError (timed out). Nothing, the
    // default, waits without limit.
    void setReadTimeout(std::optional<std::chrono::milliseconds> timeout) {
        readTimeout_ = timeout;
    }
    std::optional<std::chrono::milliseconds> readTimeout() const { return readTimeout_; }

    // Wire integer: 4 bytes, signed, most significant byte first.
    void writeInteger(std::int32_t value);
    std::int32_t readInteger();

    // Wire line: the text, then CR LF. Reading removes the LF and one CR right before it; more
    // than kMaxLineLength bytes before the LF is a ProtocolLimitError.
    void writeLine(std::string_view text);
    std::string readLine();

    // Raw text: exactly n bytes, no length and no terminator. n below 1 reads nothing.
    void writeRawText(std::string_view text);
    std::string readRawText(std::int32_t length);

    // Length-prefixed block: a wire integer N, then N bytes. N of 0 or less is an empty block.
    void writeBlock(std::span<const std::byte> bytes);
    // Keeps at most `keep` bytes of the block and reads past the rest as it arrives, so a peer's
    // announced length never decides how much memory is taken.
    std::vector<std::byte> readBlock(std::size_t keep);

    // Dot-terminated list: each line as a wire line, a line beginning with "." gets one more "."
    // in front, and a line holding "." alone closes the list.
    void writeDotTerminatedList(const std::vector<std::string>& lines);

    // Raw file: the file's bytes, no length. Throws LocalFileError when the path holds no file
    // of this process's own (see OwnFile) or it cannot be read.
    void writeRawFile(const std::filesystem::path& path);
    // Sends exactly file.size() bytes of an open file; throws LocalFileError when they cannot be
    // read.
    void writeRawFile(const OwnFile& file);
    // Receives exactly `length` bytes of a raw file, handing them to `sink` piece by piece as
    // they arrive.
    void readRawFile(std::int64_t length,
                     const std::function<void(std::span<const std::byte>)>& sink);

    // Receives exactly `length` bytes of a raw file into the open file `file`, at its offset,
    // telling `stored` the count of each piece once it is in the file. From a TCP connection the
    // bytes go into the file within the kernel, through a pipe, rather than through this
    // process's memory. Throws LocalFileWriteError when the file cannot be written.
    void readRawFileInto(std::int64_t length, int file,
                         const std::function<void(std::size_t)>& stored);

    // Reads and drops exactly `length` bytes.
    void discard(std::int64_t length);

    void close() { stream_.close(); }
    // The last reply has gone out; what follows are the closing steps (see ByteStream).
    void endOfService() { stream_.endOfService(); }

  private:
    // Starts the read deadline of an item when no item read is under way yet.
    class ItemRead {
      public:
        explicit ItemRead(WireChannel& channel);
        ~ItemRead();
        ItemRead(const ItemRead&) = delete;
        ItemRead& operator=(const ItemRead&) = delete;

      private:
        WireChannel& channel_;
    };

    void readExactly(std::span<std::byte> target);
    std::span<const std::byte> readAvailable(std::size_t atMost);
    void fill();

    ByteStream& stream_;
    // Made at the first file received from a stream that splices, and kept for the next.
    std::unique_ptr<FilePipe> pipe_;
    bool spliceTried_ = false;
    std::array<std::byte, 65536> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::optional<std::chrono::milliseconds> readTimeout_;
    int itemDepth_ = 0;
};

}  // namespace norvane
