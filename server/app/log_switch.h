#pragma once

#include <cstdint>
#include <stdexcept>

namespace norvane::server {

// "Log" holds something other than a whole number.
class LogSwitchError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads the logging switch "Log" of the settings "Keldor Works"/"NorvaneSRV", creating the empty
// settings store when it is missing. Absent: 0. The program never writes the value itself.
std::int32_t loadLogSwitch();

}  // namespace norvane::server
