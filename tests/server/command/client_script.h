#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/protocol/scan_parameter_block.h"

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

// The scan parameter block as a client sends it, as the bytes of a script.
inline std::string encodeRecord(const protocol::ScanParameters& p) {
    const auto bytes = protocol::encodeScanParameters(p);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A letter-size area at 300 dpi with every other field set to something distinct.
inline protocol::ScanParameters letterAt300() {
    protocol::ScanParameters p;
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
