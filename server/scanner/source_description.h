#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvane::server {

// A device as a device list gives it: its name, and its maker and model where the list tells them.
struct ListedSource {
    std::string name;
    std::string vendor;
    std::string model;

    bool operator==(const ListedSource&) const = default;
};

// What an open source can do, as far as a client choosing its settings needs to know. Lengths in
// inches, as everywhere in the scanner layer.
struct SourceDescription {
    // The maker and model as the device names them (SANE's device list); empty when unknown.
    std::string vendor;
    std::string model;
    // Pixel types (kPixelBlackWhite, kPixelGray, kPixelRgb) the device scans at 1 or 8 bits.
    std::vector<std::int32_t> pixelTypes;
    // Resolutions in dots per inch, ascending: the device's own list, or the usual steps that fall
    // within its range.
    std::vector<std::int32_t> resolutions;
    bool flatbed = true;
    bool feeder = false;
    bool duplex = false;
    // The scan surface.
    double width = 0;
    double height = 0;

    bool operator==(const SourceDescription&) const = default;
};

}  // namespace norvane::server
