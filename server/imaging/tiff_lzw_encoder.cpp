#include "server/imaging/tiff_lzw_encoder.h"

namespace norvane::server {

namespace {

constexpr std::uint32_t kClear = 256;
constexpr std::uint32_t kEndOfInformation = 257;
constexpr std::uint32_t kFirstFree = 258;
constexpr int kFirstWidth = 9;
constexpr int kLastWidth = 12;
// The table is reset before code 4094 is given out: a reader that grows its width one code early
// would otherwise need 13 bits.
constexpr std::uint32_t kTableFull = 4094;
constexpr std::size_t kCodes = 4096;

// The code after which the width grows, or the table is reset at the widest.
std::uint32_t limitFor(int width) {
    return width == kLastWidth ? kTableFull : (1u << width);
}

// Codes packed from the most significant bit into whole bytes, four bytes at a time.
class CodeWriter {
  public:
    explicit CodeWriter(std::uint8_t* out) : out_(out) {}

    void put(std::uint32_t code, int width) {
        bits_ = (bits_ << width) | code;
        count_ += width;
        if (count_ >= 32) {
            count_ -= 32;
            const auto word = static_cast<std::uint32_t>(bits_ >> count_);
            out_[0] = static_cast<std::uint8_t>(word >> 24);
            out_[1] = static_cast<std::uint8_t>(word >> 16);
            out_[2] = static_cast<std::uint8_t>(word >> 8);
            out_[3] = static_cast<std::uint8_t>(word);
            out_ += 4;
        }
    }

    // The last bits, padded with zeros to a whole byte; the end of what was written.
    std::uint8_t* finish() {
        while (count_ >= 8) {
            count_ -= 8;
            *out_++ = static_cast<std::uint8_t>(bits_ >> count_);
        }
        if (count_ > 0) {
            *out_++ = static_cast<std::uint8_t>(bits_ << (8 - count_));
        }
        return out_;
    }

  private:
    std::uint8_t* out_;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

}  // namespace

TiffLzwEncoder::TiffLzwEncoder() : successors_(kCodes * 256, 0), successorOf_(kCodes, 0) {}

void TiffLzwEncoder::forgetStrings(std::uint32_t next) {
    for (std::uint32_t code = kFirstFree; code < next; ++code) {
        successors_[successorOf_[code]] = 0;
    }
}

std::span<const std::uint8_t> TiffLzwEncoder::encode(const std::uint8_t* data, std::size_t size) {
    // At worst every byte costs a 12-bit code (widths only grow with codes given out), and a
    // Clear code comes every 4094 - 258 codes; the margin covers the first Clear and EOI.
    const std::size_t most = size * 3 / 2 + size / 2048 + 16;
    if (most > codesRoom_) {
        // Left unset: a vector's growth would clear the room for each strip first.
        codes_ = std::make_unique_for_overwrite<std::uint8_t[]>(most);
        codesRoom_ = most;
    }
    CodeWriter writer(codes_.get());
    int width = kFirstWidth;
    writer.put(kClear, width);
    if (size > 0) {
        std::uint16_t* successors = successors_.data();
        std::uint32_t* successorOf = successorOf_.data();
        std::uint32_t next = kFirstFree;
        std::uint32_t limit = limitFor(width);
        std::uint32_t string = data[0];
        for (std::size_t i = 1; i < size; ++i) {
            // Each byte waits on the lookup of the byte before it. The byte's row of the table is
            // found beside that chain; the empty asm keeps the compiler from folding the row back
            // into the lookup's address, which added a step to the chain (and a fifth to the
            // time of a page).
            std::uint16_t* row = successors + (std::size_t{data[i]} << 12);
            asm("" : "+r"(row));
            const std::uint32_t longer = row[string];
            if (longer != 0) {
                string = longer;
                continue;
            }
            writer.put(string, width);
            row[string] = static_cast<std::uint16_t>(next);
            successorOf[next] = static_cast<std::uint32_t>(row - successors) + string;
            string = data[i];
            if (++next == limit) {
                if (next == kTableFull) {
                    writer.put(kClear, width);
                    forgetStrings(next);
                    next = kFirstFree;
                    width = kFirstWidth;
                } else {
                    ++width;
                }
                limit = limitFor(width);
            }
        }
        // The reader adds one more string after the last code, and may grow its width for it.
        writer.put(string, width);
        forgetStrings(next);
        if (++next == kTableFull) {
            writer.put(kClear, width);
            width = kFirstWidth;
        } else if (next == limit) {
            ++width;
        }
    }
    writer.put(kEndOfInformation, width);
    return {codes_.get(), writer.finish()};
}

}  // namespace norvane::server
