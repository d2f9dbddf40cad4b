#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include "server/scanner/sensor_reading.h"

namespace norvane::server::buttons {

// What a button starts: a job of these settings, delivered to a destination (by its name).
struct ButtonPreset {
    std::string destination;
    // As the fronts name them: "flatbed" or "feeder"; "color", "gray" or "lineart"; dpi;
    // "pdf", "jpeg", "png" or "tiff" (empty: the destination's); both sides.
    std::string source;
    std::string mode;
    int resolution = 0;
    std::string format;
    bool duplex = false;

    bool operator==(const ButtonPreset&) const = default;
};

// One button an administrator mapped: on a scanner (as the settings name it), the SANE sensor
// option that shows it and, for a string or number sensor, the value that means this button.
struct ButtonMapping {
    std::string name;
    std::string scanner;
    std::string sensor;
    std::optional<std::string> value;
    ButtonPreset preset;

    bool operator==(const ButtonMapping&) const = default;
};

// A press that counts: the mapping, the SANE device it came from, when it was seen, and the
// poller's stop (requested when the server stops: a job ends between pages).
struct ButtonPress {
    ButtonMapping mapping;
    std::string device;
    std::chrono::steady_clock::time_point seen;
    std::stop_token stop;
};

// Whether the reading shows the mapping's button down. With a value, the reading must be that
// value (a number as a number, text without regard to letter case); without one, a switch must be
// on, a number other than 0, a string other than empty or "none".
bool showsPress(const ButtonMapping& mapping, const SensorReading& reading);

}  // namespace norvane::server::buttons
