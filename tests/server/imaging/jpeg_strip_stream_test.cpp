#include "server/imaging/jpeg_strip_stream.h"

#include <gtest/gtest.h>

// libjpeg's header needs the standard types declared before it.
#include <jpeglib.h>

#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvane::server {
namespace {

// Rows with edges, gradients and noise, so that every block of the page has coefficients of its
// own and a strip joined wrongly shows.
std::vector<std::uint8_t> pageRows(const JpegPageFormat& format) {
    const std::size_t samples = format.colour ? 3 : 1;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(format.width) *
                                   static_cast<std::size_t>(format.height) * samples);
    std::uint32_t noise = 12345;
    std::size_t at = 0;
    for (std::int32_t y = 0; y < format.height; ++y) {
        for (std::int32_t x = 0; x < format.width; ++x) {
            for (std::size_t sample = 0; sample < samples; ++sample) {
                noise = noise * 1103515245u + 12345u;
                const int edge = ((x / 13 + y / 11) % 2) * 120;
                const int ramp = static_cast<int>((x * 3 + y * 5 + sample * 70) % 100);
                rows[at++] = static_cast<std::uint8_t>(edge + ramp + static_cast<int>(noise >> 28));
            }
        }
    }
    return rows;
}

struct LibjpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
};

void jumpOut(j_common_ptr info) {
    std::longjmp(reinterpret_cast<LibjpegErrors*>(info->err)->jump, 1);
}

// The same rows encoded by libjpeg alone on one thread, with a restart after every MCU row.
std::vector<std::uint8_t> oneThreadEncoding(const JpegPageFormat& format,
                                            const std::vector<std::uint8_t>& rows) {
    jpeg_compress_struct info{};
    LibjpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpOut;
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(bytes);
        throw std::runtime_error("libjpeg could not encode the page");
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &bytes, &size);
    info.image_width = static_cast<JDIMENSION>(format.width);
    info.image_height = static_cast<JDIMENSION>(format.height);
    info.input_components = format.colour ? 3 : 1;
    info.in_color_space = format.colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, format.quality, TRUE);
    info.restart_in_rows = 1;
    if (format.dpi > 0) {
        info.density_unit = 1;
        info.X_density = static_cast<UINT16>(format.dpi);
        info.Y_density = static_cast<UINT16>(format.dpi);
    }
    jpeg_start_compress(&info, TRUE);
    const std::size_t rowBytes = rows.size() / static_cast<std::size_t>(format.height);
    for (std::int32_t y = 0; y < format.height; ++y) {
        auto* row = const_cast<JSAMPLE*>(rows.data() + static_cast<std::size_t>(y) * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> encoded(bytes, bytes + size);
    std::free(bytes);
    return encoded;
}

struct Decoded {
    bool read = false;
    long warnings = 0;  // libjpeg's complaints about corrupt data, restart markers among them
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

Decoded decode(const std::vector<std::uint8_t>& bytes) {
    Decoded decoded;
    jpeg_decompress_struct info{};
    LibjpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpOut;
    errors.manager.output_message = [](j_common_ptr) {};
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return Decoded{};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    decoded.width = static_cast<std::int32_t>(info.output_width);
    decoded.height = static_cast<std::int32_t>(info.output_height);
    const std::size_t rowBytes =
        info.output_width * static_cast<std::size_t>(info.output_components);
    decoded.pixels.resize(rowBytes * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = decoded.pixels.data() + info.output_scanline * rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    decoded.warnings = errors.manager.num_warnings;
    decoded.read = true;
    jpeg_destroy_decompress(&info);
    return decoded;
}

std::vector<std::uint8_t> streamed(JpegStripStream& stream, std::vector<std::uint8_t>& output,
                                   const JpegPageFormat& format,
                                   const std::vector<std::uint8_t>& rows) {
    output.clear();
    stream.beginPage(format);
    const std::size_t rowBytes = rows.size() / static_cast<std::size_t>(format.height);
    for (std::size_t at = 0; at < rows.size(); at += rowBytes) {
        stream.writeRow(rows.data() + at);
    }
    stream.endPage();
    return output;
}

// Every way a page falls into strips: a page of one row, pages shorter than an MCU row, one MCU
// row and one row more, a strip exactly and one row more, many strips whose last is short (with
// the restart numbers wrapping past 7), widths that end inside an MCU, gray (8-row MCUs) and
// colour (16-row MCUs, the chroma halved both ways); each with the strips a fast device fills
// and with strips of one MCU row (a slow device's, restart numbers shifted inside each strip).
// The stream is byte for byte libjpeg's own one-thread encoding with the same restart interval,
// so it decodes to the same pixels, and libjpeg reads it without a complaint.
TEST(JpegStripStreamTest, StripsJoinIntoTheOneThreadEncodingForEveryStripBoundary) {
    struct Case {
        std::int32_t width;
        std::int32_t height;
        bool colour;
    };
    const Case cases[] = {
        {64, 1, true},     {64, 1, false},    {40, 15, true},    {40, 7, false},   {40, 16, true},
        {40, 8, false},    {40, 17, true},    {40, 9, false},    {301, 144, true}, {301, 145, true},
        {301, 1000, true}, {500, 264, false}, {500, 797, false}, {17, 203, true},  {3000, 40, true},
    };
    for (const std::chrono::milliseconds pause :
         {std::chrono::milliseconds(100), std::chrono::milliseconds(0)}) {
        for (const unsigned workers : {1u, 3u}) {
            std::vector<std::uint8_t> output;
            JpegStripStream stream(
                workers,
                [&](const std::uint8_t* bytes, std::size_t size) {
                    output.insert(output.end(), bytes, bytes + size);
                },
                pause);
            for (const Case& page : cases) {
                const JpegPageFormat format{page.width, page.height, page.colour, 80, 300};
                SCOPED_TRACE(testing::Message()
                             << page.width << " x " << page.height
                             << (page.colour ? " colour" : " gray") << ", " << workers
                             << " workers, strip pause " << pause.count() << " ms");
                const std::vector<std::uint8_t> rows = pageRows(format);
                const std::vector<std::uint8_t> expected = oneThreadEncoding(format, rows);
                const std::vector<std::uint8_t> bytes = streamed(stream, output, format, rows);
                EXPECT_EQ(bytes, expected);
                const Decoded ours = decode(bytes);
                const Decoded theirs = decode(expected);
                ASSERT_TRUE(ours.read);
                EXPECT_EQ(ours.warnings, 0);
                EXPECT_EQ(ours.width, page.width);
                EXPECT_EQ(ours.height, page.height);
                EXPECT_TRUE(ours.pixels == theirs.pixels);
            }
        }
    }
}

// A page that fails, because its rows stopped short or its bytes could not be written, throws and
// is given up; the stream's next page is whole.
TEST(JpegStripStreamTest, AFailedPageIsGivenUpAndTheNextPageIsWhole) {
    const JpegPageFormat format{120, 300, true, 75, 0};
    const std::vector<std::uint8_t> rows = pageRows(format);
    const std::size_t rowBytes = rows.size() / static_cast<std::size_t>(format.height);
    std::vector<std::uint8_t> output;
    bool outputFails = false;
    JpegStripStream stream(2, [&](const std::uint8_t* bytes, std::size_t size) {
        if (outputFails) {
            throw std::runtime_error("disk full");
        }
        output.insert(output.end(), bytes, bytes + size);
    });

    stream.beginPage(format);
    for (std::int32_t y = 0; y < 100; ++y) {
        stream.writeRow(rows.data() + static_cast<std::size_t>(y) * rowBytes);
    }
    EXPECT_THROW(stream.endPage(), std::runtime_error);
    EXPECT_EQ(decode(streamed(stream, output, format, rows)).warnings, 0);

    stream.beginPage(format);
    outputFails = true;
    EXPECT_THROW(
        {
            for (std::int32_t y = 0; y < format.height; ++y) {
                stream.writeRow(rows.data() + static_cast<std::size_t>(y) * rowBytes);
            }
            stream.endPage();
        },
        std::runtime_error);
    outputFails = false;
    const Decoded next = decode(streamed(stream, output, format, rows));
    EXPECT_TRUE(next.read);
    EXPECT_EQ(next.warnings, 0);
    EXPECT_EQ(streamed(stream, output, format, rows), oneThreadEncoding(format, rows));
}

}  // namespace
}  // namespace norvane::server
