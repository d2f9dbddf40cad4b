#pragma once

#include <sane/sane.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/scanner/sensor_reading.h"

namespace norvane::server {

// The options of one open SANE device, found by name each time (a device may rebuild its option
// list after any setting). Only active options are seen; setters report whether the device took
// a value.
class SaneOptions {
  public:
    explicit SaneOptions(SANE_Handle handle) : handle_(handle) {}

    // Numbers (integer or fixed-point options) in the option's own unit. The value set is the
    // nearest one the option's constraint allows.
    std::optional<double> number(const std::string& name) const;
    bool setNumber(const std::string& name, double value);
    // The lowest and highest value a numeric option allows (for an unconstrained option, the
    // current value twice).
    std::optional<std::pair<double, double>> range(const std::string& name) const;
    // Those of `candidates` that a numeric option takes exactly as they are.
    std::vector<double> allowedAmong(const std::string& name,
                                     const std::vector<double>& candidates) const;
    // The values a numeric option lists; empty when it is constrained by a range or not at all.
    std::vector<double> listedValues(const std::string& name) const;
    // The unit the device measures an option in (SANE_UNIT_MM, SANE_UNIT_DPI, ...).
    std::optional<SANE_Unit> unit(const std::string& name) const;

    std::optional<std::string> text(const std::string& name) const;
    bool setText(const std::string& name, const std::string& value);
    // The values a string option offers; empty when it offers no list.
    std::vector<std::string> choices(const std::string& name) const;

    std::optional<bool> flag(const std::string& name) const;
    bool setFlag(const std::string& name, bool value);

    // Any option from text: "yes"/"no" for flags, numbers, strings as they are.
    bool setFromText(const std::string& name, const std::string& value);

    // The read-only options among `names` (every one the device has when empty) that the device
    // can read now: switches, single numbers and strings.
    std::map<std::string, SensorReading> sensors(const std::vector<std::string>& names) const;

  private:
    SANE_Int find(const std::string& name) const;
    const SANE_Option_Descriptor* descriptor(SANE_Int index) const;
    bool setWord(SANE_Int index, SANE_Word word);

    SANE_Handle handle_;
};

// The nearest value to `value` that the descriptor's constraint allows (range with its step, or
// word list), in the option's unit.
double nearestAllowed(const SANE_Option_Descriptor& descriptor, double value);

}  // namespace norvane::server
