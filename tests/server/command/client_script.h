#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/command/scan_parameter_block.h"

namespace norvane::testing {

// The bytes a client sends on a command connection, built step by step.
class ClientScript {
  public:
    ClientScript& integer(std::int32_t value) {
        const auto bits = static_cast<std::uint32_t>(value);
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes_ += static_cast<char>((bits >> shift) & 0xFF);
        }
        return *this;
    }
    ClientScript& line(std::string_view text) {
        bytes_.append(text).append("\r\n");
        return *this;
    }
    // A length-prefixed block holding `content`.
    ClientScript& block(std::string_view content) {
        integer(static_cast<std::int32_t>(content.size()));
        bytes_.append(content);
        return *this;
    }
    ClientScript& raw(std::string_view content) {
        bytes_.append(content);
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// The 56-byte scan parameter record as a client lays it out: little-endian fields.
inline std::string encodeRecord(const server::ScanParameters& p) {
    std::string bytes;
    const auto word = [&bytes](std::uint32_t bits) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes += static_cast<char>((bits >> shift) & 0xFF);
        }
    };
    for (float edge : {p.left, p.top, p.right, p.bottom, p.resolution}) {
        word(std::bit_cast<std::uint32_t>(edge));
    }
    for (std::int32_t field : {p.feeder, p.transferCount, p.duplex, p.multiTransfer, p.paperSize,
                               p.autoScan, p.brightness, p.contrast, p.pixelType}) {
        word(static_cast<std::uint32_t>(field));
    }
    return bytes;
}

// A letter-size area at 300 dpi with every other field set to something distinct.
inline server::ScanParameters letterAt300() {
    server::ScanParameters p;
    p.right = 8.5F;
    p.bottom = 11.0F;
    p.resolution = 300.0F;
    p.transferCount = 1;
    p.multiTransfer = 1;
    p.paperSize = 3;
    p.brightness = -10;
    p.contrast = 20;
    p.pixelType = 2;
    return p;
}

}  // namespace norvane::testing
