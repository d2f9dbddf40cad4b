#pragma once

#include <string>

namespace norvane::server {

// The value of a read-only option of a device (a button, a sensor), as text: "yes"/"no" for a
// switch, a number, or a string as the device gives it.
struct SensorReading {
    enum class Kind { Switch, Number, Text };
    Kind kind = Kind::Switch;
    std::string text;

    bool operator==(const SensorReading&) const = default;
};

}  // namespace norvane::server
