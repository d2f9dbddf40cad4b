/*
 * Judges whether one sensor reading means that a mapped button is down. The kind of the reading,
 * not the form of the mapped value, decides how the two are compared.
 */
#include "server/buttons/button_mapping.h"

#include <strings.h>

#include <cstdlib>

namespace norvane::server::buttons {

namespace {

// Both texts must be numbers to their last character: "1" equals "1.0", but "1x" or an empty text
// equals nothing, not even itself.
bool sameNumber(const std::string& a, const std::string& b) {
    char* endA = nullptr;
    char* endB = nullptr;
    const double x = std::strtod(a.c_str(), &endA);
    const double y = std::strtod(b.c_str(), &endB);
    return endA != a.c_str() && *endA == '\0' && endB != b.c_str() && *endB == '\0' && x == y;
}

}  // namespace

bool showsPress(const ButtonMapping& mapping, const SensorReading& reading) {
    using Kind = SensorReading::Kind;
    if (mapping.value) {
        if (reading.kind == Kind::Number) {
            return sameNumber(reading.text, *mapping.value);
        }
        if (reading.kind == Kind::Switch) {
            const bool on = reading.text == "yes";
            const std::string& wanted = *mapping.value;
            const bool wantedOn = strcasecmp(wanted.c_str(), "yes") == 0 ||
                                  strcasecmp(wanted.c_str(), "on") == 0 ||
                                  strcasecmp(wanted.c_str(), "true") == 0 || wanted == "1";
            return on == wantedOn && on;
        }
        return strcasecmp(reading.text.c_str(), mapping.value->c_str()) == 0;
    }
    switch (reading.kind) {
        case Kind::Switch:
            return reading.text == "yes";
        case Kind::Number:
            // Compared as a number, so "0.0" is a released button just as "0" is.
            return !sameNumber(reading.text, "0");
        case Kind::Text:
            break;
    }
    // Reached for text readings alone, as the other kinds return inside the switch.
    return !reading.text.empty() && strcasecmp(reading.text.c_str(), "none") != 0;
}

}  // namespace norvane::server::buttons
