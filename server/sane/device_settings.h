#pragma once

#include <sane/sane.h>

#include <string>
#include <vector>

#include "server/settings/scanner_settings.h"

namespace norvane::server {

// The administrator's `sane.OPTION = VALUE` settings of one device (server/settings), held to its
// options: an option the device lacks, or a value its constraint (range, list of numbers, list of
// words) does not take, is a misfit; an option the device shows only for some settings (inactive
// now, such as a feeder's page height while the flatbed is chosen) still has its value checked,
// and is set whenever it shows.
class DeviceSettings {
  public:
    DeviceSettings() = default;
    DeviceSettings(std::string device, std::vector<settings::SaneOptionSetting> options)
        : device_(std::move(device)), options_(std::move(options)) {}

    bool empty() const { return options_.empty(); }

    // Checks each setting in the file's order, setting each that fits and shows, so that a
    // setting is checked with those before it in force. Each misfit names its file and line.
    std::vector<std::string> checkAndSet(SANE_Handle handle) const;
    // Sets every setting the device shows now; the text of the first it refused (naming its file
    // and line), empty when it took them all.
    std::string set(SANE_Handle handle) const;

  private:
    std::string device_;
    std::vector<settings::SaneOptionSetting> options_;
};

}  // namespace norvane::server
