#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvane::server::escl {

enum class InputSource { Platen, Feeder };
enum class ColorMode { BlackAndWhite1, Grayscale8, RGB24 };

// A region of the scan surface in 1/300 inch, from its top-left corner.
struct ScanRegion {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// What a client asks for in the body of POST ScanJobs. Elements are matched by their local name,
// whatever prefix the client bound the namespaces to; what a client leaves out takes the usual
// default (platen, colour, JPEG, 300 dpi, the whole surface).
struct ScanSettings {
    InputSource source = InputSource::Platen;
    bool duplex = false;
    ColorMode colorMode = ColorMode::RGB24;
    std::string documentFormat = "image/jpeg";
    std::int32_t xResolution = 300;
    std::int32_t yResolution = 300;
    std::optional<ScanRegion> region;
};

// Reads a ScanSettings document; nothing, with the reason in `error`, when it is no well-formed
// XML, is no ScanSettings document, or holds a value out of its bounds (numbers must be whole,
// not negative and below a million; regions must be in 1/300 inch).
std::optional<ScanSettings> parseScanSettings(std::string_view body, std::string& error);

std::string_view colorModeName(ColorMode mode);
std::string_view inputSourceName(InputSource source);

}  // namespace norvane::server::escl
