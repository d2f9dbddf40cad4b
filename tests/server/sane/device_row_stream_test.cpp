#include "server/sane/device_row_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace norvane::server {
namespace {

constexpr std::int32_t kWidth = 3000;  // an 8-bit gray line; 43 of them fill a block of rows

// 8-bit gray lines of kWidth pixels, `padding` bytes more than their pixels.
SaneLineDecoder grayDecoder(std::int32_t padding = 0) {
    SANE_Parameters parameters{};
    parameters.format = SANE_FRAME_GRAY;
    parameters.last_frame = SANE_TRUE;
    parameters.bytes_per_line = kWidth + padding;
    parameters.pixels_per_line = kWidth;
    parameters.lines = 1;
    parameters.depth = 8;
    return *SaneLineDecoder::forFrame(parameters);
}

// The first byte of line `y`, which tells the lines apart.
std::uint8_t mark(std::int32_t y) {
    return static_cast<std::uint8_t>(y % 251);
}

// A device that sends `lines` lines of `lineBytes` (and `extraBytes` of one more) in reads of
// `readBytes`, then ends the frame with `end`. Every read is counted.
class ScriptedDevice {
  public:
    ScriptedDevice(std::int32_t lines, std::size_t readBytes, SANE_Status end,
                   std::size_t lineBytes = kWidth, std::size_t extraBytes = 0)
        : lines_(lines),
          readBytes_(readBytes),
          end_(end),
          lineBytes_(lineBytes),
          extraBytes_(extraBytes) {}

    FrameRead read() {
        return [this](SANE_Byte* data, SANE_Int most, SANE_Int* length) {
            std::unique_lock lock(mutex_);
            ++reads_;
            changed_.notify_all();
            const std::size_t total = static_cast<std::size_t>(lines_) * lineBytes_ + extraBytes_;
            if (sent_ == total) {
                *length = 0;
                return end_;
            }
            const std::size_t count =
                std::min({readBytes_, total - sent_, static_cast<std::size_t>(most)});
            for (std::size_t i = 0; i < count; ++i, ++sent_) {
                const auto y = static_cast<std::int32_t>(sent_ / lineBytes_);
                data[i] = sent_ % lineBytes_ == 0 ? mark(y) : static_cast<SANE_Byte>(sent_ % 7);
            }
            *length = static_cast<SANE_Int>(count);
            return SANE_STATUS_GOOD;
        };
    }

    // Waits until `count` lines have gone out.
    void awaitLinesSent(std::int32_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return sent_ >= static_cast<std::size_t>(count) * lineBytes_; });
    }
    int reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }

  private:
    std::int32_t lines_;
    std::size_t readBytes_;
    SANE_Status end_;
    std::size_t lineBytes_;
    std::size_t extraBytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t sent_ = 0;
    int reads_ = 0;
};

// Keeps the first byte of each row; runs `onRow` before taking one.
class MarkSink : public RowSink {
  public:
    void writeRow(const std::uint8_t* row) override {
        if (onRow) {
            onRow(static_cast<std::int32_t>(marks.size()));
        }
        marks.push_back(row[0]);
    }
    std::function<void(std::int32_t)> onRow;
    std::vector<std::uint8_t> marks;
};

std::vector<std::uint8_t> marksOf(std::int32_t lines, std::int32_t whiteAfter = -1) {
    std::vector<std::uint8_t> marks;
    for (std::int32_t y = 0; y < lines; ++y) {
        marks.push_back(whiteAfter >= 0 && y >= whiteAfter ? 0xFF : mark(y));
    }
    return marks;
}

// Lines reach the sink in order whatever the device's read sizes; the page ends where it was
// announced, or is completed with white rows.
TEST(DeviceRowStreamTest, RowsArriveInOrderAndThePageHasItsAnnouncedHeight) {
    struct Case {
        std::int32_t deviceLines;
        std::int32_t announced;
        std::size_t readBytes;
        SANE_Status status;
        std::vector<std::uint8_t> marks;
    };
    const Case cases[] = {
        {500, 500, 65536, SANE_STATUS_GOOD, marksOf(500)},
        {500, 500, 1, SANE_STATUS_GOOD, marksOf(500)},
        {500, 500, kWidth * 3 + 17, SANE_STATUS_GOOD, marksOf(500)},
        {43, 43, 65536, SANE_STATUS_GOOD, marksOf(43)},  // exactly one block
        {600, 500, 65536, SANE_STATUS_GOOD, marksOf(500)},
        {200, 500, 65536, SANE_STATUS_GOOD, marksOf(500, 200)},
        {0, 500, 65536, SANE_STATUS_IO_ERROR, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.deviceLines) + " lines in reads of " +
                     std::to_string(c.readBytes) + ", " + std::to_string(c.announced) +
                     " announced");
        ScriptedDevice device(c.deviceLines, c.readBytes, SANE_STATUS_EOF);
        std::vector<SANE_Byte> chunk(65536);
        MarkSink sink;
        const SANE_Status status =
            streamRows(device.read(), chunk, grayDecoder(),
                       PageLayout{kWidth, c.announced, RowKind::Gray8, 0}, sink);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(sink.marks, c.marks);
    }
}

// Lines that are their rows are read straight into the blocks, padded ones are copied out of
// the device's reads: either way a line split across reads arrives whole, and a line the frame
// ends or fails in the middle of is dropped (the page then completed with white rows, or the
// failure the answer after the whole rows).
TEST(DeviceRowStreamTest, LinesSplitAcrossReadsArriveWholeAndAHalfLineIsDropped) {
    struct Case {
        const char* what;
        std::int32_t padding;
        std::size_t extraBytes;
        SANE_Status end;
        SANE_Status status;
        std::vector<std::uint8_t> marks;
    };
    const Case cases[] = {
        {"rows as they come", 0, 0, SANE_STATUS_EOF, SANE_STATUS_GOOD, marksOf(400, 300)},
        {"rows as they come, ending mid-line", 0, 1000, SANE_STATUS_EOF, SANE_STATUS_GOOD,
         marksOf(400, 300)},
        {"rows as they come, failing mid-line", 0, 1000, SANE_STATUS_JAMMED, SANE_STATUS_JAMMED,
         marksOf(300)},
        {"padded lines", 5, 0, SANE_STATUS_EOF, SANE_STATUS_GOOD, marksOf(400, 300)},
        {"padded lines, ending mid-line", 5, 1000, SANE_STATUS_EOF, SANE_STATUS_GOOD,
         marksOf(400, 300)},
        {"padded lines, failing mid-line", 5, 1000, SANE_STATUS_JAMMED, SANE_STATUS_JAMMED,
         marksOf(300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDevice device(300, 4099, c.end, kWidth + c.padding, c.extraBytes);
        std::vector<SANE_Byte> chunk(65536);
        MarkSink sink;
        const SANE_Status status = streamRows(device.read(), chunk, grayDecoder(c.padding),
                                              PageLayout{kWidth, 400, RowKind::Gray8, 0}, sink);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(sink.marks, c.marks);
    }
}

// The device fails mid-page: its failure is the answer, after the rows it sent before it.
TEST(DeviceRowStreamTest, AFailureMidPageIsAnsweredAfterTheRowsBeforeIt) {
    for (const SANE_Status failure : {SANE_STATUS_JAMMED, SANE_STATUS_IO_ERROR}) {
        ScriptedDevice device(321, 65536, failure);
        std::vector<SANE_Byte> chunk(65536);
        MarkSink sink;
        EXPECT_EQ(streamRows(device.read(), chunk, grayDecoder(),
                             PageLayout{kWidth, 1000, RowKind::Gray8, 0}, sink),
                  failure);
        EXPECT_EQ(sink.marks, marksOf(321));
    }
}

// The encoder holds the first row until the device has filled every block of the queue; the
// device then reports the page cancelled. The rows it sent are passed on, the cancel is the
// answer, and the device is not read again.
TEST(DeviceRowStreamTest, ACancelWhileTheQueueIsFullEndsThePage) {
    constexpr std::int32_t kQueueLines = 4 * 43;
    ScriptedDevice device(kQueueLines, 65536, SANE_STATUS_CANCELLED);
    std::vector<SANE_Byte> chunk(65536);
    MarkSink sink;
    sink.onRow = [&](std::int32_t row) {
        if (row == 0) {
            device.awaitLinesSent(kQueueLines);
        }
    };
    EXPECT_EQ(streamRows(device.read(), chunk, grayDecoder(),
                         PageLayout{kWidth, 5000, RowKind::Gray8, 0}, sink),
              SANE_STATUS_CANCELLED);
    EXPECT_EQ(sink.marks, marksOf(kQueueLines));
    const int reads = device.reads();
    EXPECT_EQ(reads, (kQueueLines * kWidth + 65535) / 65536 + 1);
}

// The encoder fails while the queue is full: the failure passes through at once, and the device
// is read no further than the queue held, not to the end of its long page.
TEST(DeviceRowStreamTest, AnEncoderFailureStopsTheReading) {
    ScriptedDevice device(20000, 65536, SANE_STATUS_EOF);
    std::vector<SANE_Byte> chunk(65536);
    MarkSink sink;
    sink.onRow = [&](std::int32_t row) {
        // Row 50 is in the second block; the other three and the first, given back, are
        // filled up to line 215, where the reader waits for a block.
        if (row == 50) {
            device.awaitLinesSent(5 * 43);
            throw std::runtime_error("disk full");
        }
    };
    EXPECT_THROW(streamRows(device.read(), chunk, grayDecoder(),
                            PageLayout{kWidth, 20000, RowKind::Gray8, 0}, sink),
                 std::runtime_error);
    EXPECT_LT(device.reads(), 20);
}

}  // namespace
}  // namespace norvane::server
