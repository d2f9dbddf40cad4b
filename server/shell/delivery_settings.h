#pragma once

#include <string>
#include <vector>

#include "server/buttons/button_mapping.h"
#include "server/delivery/ready_destination.h"
#include "server/settings/settings_file.h"

namespace norvane::server {

// The administrator's destinations and buttons, as the server uses them: checked at start, each
// destination's secret read.
struct DeliverySettings {
    std::vector<delivery::ReadyDestination> destinations;
    std::vector<buttons::ButtonMapping> buttons;

    // The destination of that name; null when there is none.
    const delivery::ReadyDestination* destination(const std::string& name) const;
};

// The [destination NAME] and [button NAME] sections of the settings file: each destination held
// to what its kind needs (delivery::prepareDestination, which also reads its secret file), each
// button's destination and each scanner's `archive` a destination of the file, no two
// destinations of one name and no two buttons of one scanner's sensor and value. Throws
// settings::SettingsError naming the file and the line of the setting at fault (the section's
// header where no one setting is, such as one left out).
DeliverySettings readDeliverySettings(const settings::SettingsFile& file);

}  // namespace norvane::server
