#pragma once

#include <optional>

// SANE's test device read directly, as the eSCL servers read it: colour, the whole surface.
namespace norvane::bench {

struct DeviceTimes {
    double firstRow = 0;   // from sane_start to the first bytes of the page
    double wholePage = 0;  // from sane_start to the page's end
};

// One page of `device` at `dpi` through SANE (SANE_CONFIG_DIR as set); nothing when the device
// cannot be opened or read.
std::optional<DeviceTimes> timeDevicePage(const char* device, int dpi);

}  // namespace norvane::bench
