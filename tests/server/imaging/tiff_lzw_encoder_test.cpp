#include "server/imaging/tiff_lzw_encoder.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace norvane::server {
namespace {

class TiffLzwEncoderTest : public ::testing::Test {
  protected:
    void TearDown() override { std::filesystem::remove(path_); }

    // The bytes libtiff decodes from `encoded`, stored as the one strip of a gray page of
    // `width` x `height`.
    std::vector<std::uint8_t> decoded(std::span<const std::uint8_t> encoded, std::uint32_t width,
                                      std::uint32_t height) {
        TIFF* out = TIFFOpen(path_.c_str(), "w");
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, height);
        TIFFWriteRawStrip(out, 0, const_cast<std::uint8_t*>(encoded.data()),
                          static_cast<tmsize_t>(encoded.size()));
        TIFFClose(out);
        TIFF* in = TIFFOpen(path_.c_str(), "r");
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height);
        const tmsize_t got =
            TIFFReadEncodedStrip(in, 0, bytes.data(), static_cast<tmsize_t>(bytes.size()));
        TIFFClose(in);
        if (got != static_cast<tmsize_t>(bytes.size())) {
            return {};
        }
        return bytes;
    }

    TiffLzwEncoder encoder;

  private:
    std::filesystem::path path_ = std::filesystem::temp_directory_path() /
                                  ("norvane-lzw-" + std::to_string(::getpid()) + ".tif");
};

std::vector<std::uint8_t> randomBytes(std::size_t size, int alphabet, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, alphabet - 1);
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& value : bytes) {
        value = static_cast<std::uint8_t>(byte(random));
    }
    return bytes;
}

// Appending a byte adds at most one code, so every length up to past the first full table
// meets each point where the code width grows, and the table filling with the very last code.
TEST_F(TiffLzwEncoderTest, EveryLengthAcrossTheCodeWidthsAndAFullTableDecodes) {
    const std::vector<std::uint8_t> bytes = randomBytes(4500, 256, 7);
    for (std::size_t length = 1; length <= bytes.size(); ++length) {
        const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + length);
        ASSERT_EQ(decoded(encoder.encode(prefix.data(), length), length, 1), prefix)
            << "length " << length;
    }
}

// Strips as pages give them: long runs, a few values, noise, and the same strip again (each
// strip starts with a table of its own).
TEST_F(TiffLzwEncoderTest, StripsOfEveryKindDecodeToTheirBytes) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> ramp(256 * 1024);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<std::uint8_t>((i % 4096) * 255 / 4095);
    }
    const Case cases[] = {
        {"white", std::vector<std::uint8_t>(1 << 20, 0xFF)},
        {"two values", randomBytes(300 * 1024, 2, 1)},
        {"sixteen values", randomBytes(300 * 1024, 16, 2)},
        {"noise", randomBytes(256 * 1024, 256, 3)},
        {"ramps", ramp},
    };
    constexpr std::uint32_t kWidth = 1024;
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& strip : cases) {
            SCOPED_TRACE(strip.name);
            const auto height = static_cast<std::uint32_t>(strip.bytes.size() / kWidth);
            const std::span<const std::uint8_t> encoded =
                encoder.encode(strip.bytes.data(), strip.bytes.size());
            EXPECT_LE(encoded.size(), strip.bytes.size() * 3 / 2 + strip.bytes.size() / 2048 + 16);
            EXPECT_EQ(decoded(encoded, kWidth, height), strip.bytes);
        }
    }
}

}  // namespace
}  // namespace norvane::server
