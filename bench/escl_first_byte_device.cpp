#include "bench/escl_first_byte_device.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace norvane::bench {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sets option `name` to `value` (a number for integer and fixed options), or to the largest value
// of its range when `value` is empty; false when the device has no such option.
bool setOption(SANE_Handle handle, const char* name, const std::string& value) {
    for (SANE_Int index = 1;; ++index) {
        const SANE_Option_Descriptor* option = sane_get_option_descriptor(handle, index);
        if (option == nullptr) {
            return false;
        }
        if (option->name == nullptr || std::strcmp(option->name, name) != 0) {
            continue;
        }
        if (option->type == SANE_TYPE_STRING) {
            std::vector<char> text(value.begin(), value.end());
            text.push_back('\0');
            return sane_control_option(handle, index, SANE_ACTION_SET_VALUE, text.data(),
                                       nullptr) == SANE_STATUS_GOOD;
        }
        SANE_Word word = 0;
        if (value.empty() && option->constraint_type == SANE_CONSTRAINT_RANGE) {
            word = option->constraint.range->max;
        } else if (option->type == SANE_TYPE_FIXED) {
            word = SANE_FIX(std::stod(value));
        } else {
            word = std::stoi(value);
        }
        return sane_control_option(handle, index, SANE_ACTION_SET_VALUE, &word, nullptr) ==
               SANE_STATUS_GOOD;
    }
}

}  // namespace

std::optional<DeviceTimes> timeDevicePage(const char* device, int dpi) {
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    std::optional<DeviceTimes> times;
    SANE_Handle handle = nullptr;
    if (sane_open(device, &handle) == SANE_STATUS_GOOD) {
        setOption(handle, SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_COLOR);
        setOption(handle, SANE_NAME_SCAN_RESOLUTION, std::to_string(dpi));
        setOption(handle, SANE_NAME_SCAN_BR_X, "");
        setOption(handle, SANE_NAME_SCAN_BR_Y, "");
        std::vector<SANE_Byte> buffer(64 * 1024);
        const auto start = Clock::now();
        if (sane_start(handle) == SANE_STATUS_GOOD) {
            DeviceTimes measured;
            SANE_Status status = SANE_STATUS_GOOD;
            while (status == SANE_STATUS_GOOD) {
                SANE_Int got = 0;
                status =
                    sane_read(handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &got);
                if (got > 0 && measured.firstRow == 0) {
                    measured.firstRow = secondsSince(start);
                }
            }
            measured.wholePage = secondsSince(start);
            if (status == SANE_STATUS_EOF) {
                times = measured;
            }
        }
        sane_cancel(handle);
        sane_close(handle);
    }
    sane_exit();
    return times;
}

}  // namespace norvane::bench
