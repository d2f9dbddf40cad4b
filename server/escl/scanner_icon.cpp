#include "server/escl/scanner_icon.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace norvane::server::escl {

namespace {

struct Colour {
    std::uint8_t r, g, b;
};

// A shape in unit coordinates (the icon is 1 x 1): a rounded rectangle, or a circle when its
// corner radius is half its side.
struct Shape {
    double left, top, right, bottom, radius;
    Colour colour;

    bool covers(double x, double y) const {
        if (x < left || x > right || y < top || y > bottom) {
            return false;
        }
        const double cx = std::clamp(x, left + radius, right - radius);
        const double cy = std::clamp(y, top + radius, bottom - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    }
};

// A flatbed scanner with a sheet coming out under its lid and its light on, drawn back to front.
constexpr std::array<Shape, 9> kShapes{{
    {0.27, 0.08, 0.73, 0.40, 0.015, {0xf6, 0xf6, 0xf2}},  // sheet
    {0.33, 0.15, 0.67, 0.17, 0.01, {0x9a, 0xa4, 0xae}},   // lines of text on it
    {0.33, 0.21, 0.62, 0.23, 0.01, {0x9a, 0xa4, 0xae}},
    {0.33, 0.27, 0.65, 0.29, 0.01, {0x9a, 0xa4, 0xae}},
    {0.06, 0.33, 0.94, 0.47, 0.05, {0x5b, 0x6f, 0x84}},  // lid
    {0.04, 0.43, 0.96, 0.88, 0.08, {0x2f, 0x3d, 0x4c}},  // body
    {0.12, 0.52, 0.88, 0.57, 0.02, {0x6c, 0xd4, 0xff}},  // scan light through the glass
    {0.12, 0.70, 0.60, 0.74, 0.02, {0x45, 0x58, 0x6b}},  // front panel
    {0.77, 0.69, 0.83, 0.75, 0.03, {0x4c, 0xd9, 0x64}},  // power light
}};

// Samples per pixel along each axis: the edges come out smooth at every size.
constexpr int kSamples = 4;

std::vector<std::uint8_t> drawn(int side) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side * 4, 0);
    const double step = 1.0 / (side * kSamples);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double ux = (x * kSamples + sx + 0.5) * step;
                    const double uy = (y * kSamples + sy + 0.5) * step;
                    // The front-most shape that covers the sample gives its colour.
                    for (auto shape = kShapes.rbegin(); shape != kShapes.rend(); ++shape) {
                        if (shape->covers(ux, uy)) {
                            r += shape->colour.r;
                            g += shape->colour.g;
                            b += shape->colour.b;
                            a += 1;
                            break;
                        }
                    }
                }
            }
            std::uint8_t* pixel = &pixels[(static_cast<std::size_t>(y) * side + x) * 4];
            if (a > 0) {
                pixel[0] = static_cast<std::uint8_t>(std::lround(r / a));
                pixel[1] = static_cast<std::uint8_t>(std::lround(g / a));
                pixel[2] = static_cast<std::uint8_t>(std::lround(b / a));
                pixel[3] =
                    static_cast<std::uint8_t>(std::lround(255.0 * a / (kSamples * kSamples)));
            }
        }
    }
    return pixels;
}

void appendToString(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

std::optional<std::string> encoded(int side) {
    std::vector<std::uint8_t> pixels = drawn(side);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::nullopt;
    }
    std::string file;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::nullopt;
    }
    png_set_write_fn(png, &file, appendToString, nullptr);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < side; ++y) {
        png_write_row(png, &pixels[static_cast<std::size_t>(y) * side * 4]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

}  // namespace

std::optional<std::string> scannerIconPng(int side) {
    if (std::find(std::begin(kIconSides), std::end(kIconSides), side) == std::end(kIconSides)) {
        return std::nullopt;
    }
    // Drawn once per size and kept: a client may ask for it on every visit.
    static std::mutex mutex;
    static std::map<int, std::string> made;
    std::lock_guard lock(mutex);
    if (const auto found = made.find(side); found != made.end()) {
        return found->second;
    }
    std::optional<std::string> file = encoded(side);
    if (file) {
        made[side] = *file;
    }
    return file;
}

}  // namespace norvane::server::escl
