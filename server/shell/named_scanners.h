#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/scanner/scanner_access.h"
#include "server/settings/scanner_settings.h"

namespace norvane::server {

// The scanners as the administrator's settings name them: a [button]'s scanner, and what the
// [scanner] sections give a device (its title, its archive).
class NamedScanners {
  public:
    // The devices as last listed; nothing before the first list.
    using DeviceLister = std::function<std::optional<std::vector<std::string>>()>;

    // `scanner` tells each listed device's maker and model (listedSource) without opening it.
    NamedScanners(ScannerAccess& scanner, DeviceLister listDevices,
                  std::shared_ptr<const settings::ScannerBook> book);

    // The SANE device `name` stands for now: its SANE name, its maker and model as eSCL shows
    // them (letter case and runs of blanks aside), or the title its settings give it, in that
    // order; nothing while no listed device is so named.
    std::optional<std::string> deviceNamed(const std::string& name) const;
    // What the [scanner] sections give the device.
    settings::ScannerSettings settingsOf(const std::string& device) const;
    // The device's name as people are shown it: its title, else its SANE name.
    std::string shownName(const std::string& device) const;

  private:
    std::string makeAndModelOf(const std::string& device) const;

    ScannerAccess& scanner_;
    const DeviceLister listDevices_;
    const std::shared_ptr<const settings::ScannerBook> book_;
};

}  // namespace norvane::server
