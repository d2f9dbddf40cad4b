/*
 * Answers from a fixed table which sensor options show the buttons of a SANE backend. A device
 * name is cut to its backend, the backend picks a row, and a sensor name is checked against that
 * row.
 */
#include "server/buttons/backend_buttons.h"

#include <algorithm>
#include <cctype>

namespace norvane::server::buttons {

std::span<const BackendButtons> backendButtons() {
    // Built on the first call and kept until the program ends, so the rows that buttonsOfDevice()
    // points to stay valid.
    static const std::vector<BackendButtons> kTable = {
        {{"fujitsu", "epjitsu"}, {"scan", "email", "function"}, "one sensor a button"},
        {{"canon_dr"}, {"start", "stop"}, "one sensor a button"},
        {{"genesys"}, {"scan", "file", "email", "copy"}, "a press is held until it is read"},
        {{"hp5590"}, {"button-pressed"}, "a string naming the button pressed"},
        {{"pixma"}, {"button-1", "button-2", "target"}, "a read waits up to 300 ms"},
        {{"plustek", "hp3900"}, {"button N"}, "one sensor a button, numbered from 0"},
        {{"avision"}, {"message"}, "a string naming the button pressed"},
    };
    return kTable;
}

std::string_view backendOf(std::string_view deviceName) {
    // Without a colon, find() gives npos and the whole name is the backend. The result views the
    // caller's characters and must not outlive them.
    return deviceName.substr(0, deviceName.find(':'));
}

const BackendButtons* buttonsOfDevice(std::string_view deviceName) {
    const std::string_view backend = backendOf(deviceName);
    for (const BackendButtons& row : backendButtons()) {
        if (std::find(row.backends.begin(), row.backends.end(), backend) != row.backends.end()) {
            return &row;
        }
    }
    return nullptr;
}

bool namesSensor(const BackendButtons& row, std::string_view sensor) {
    return std::any_of(row.sensors.begin(), row.sensors.end(), [&](std::string_view name) {
        if (!name.ends_with(" N")) {
            return name == sensor;
        }
        // Only the "N" is dropped, the space stays: "button N" gives "button ", so "button 12"
        // matches, while "button", "button " and "button x" do not.
        const std::string_view stem = name.substr(0, name.size() - 1);
        if (!sensor.starts_with(stem) || sensor.size() == stem.size()) {
            return false;
        }
        const std::string_view number = sensor.substr(stem.size());
        return std::all_of(number.begin(), number.end(),
                           [](unsigned char c) { return std::isdigit(c) != 0; });
    });
}

}  // namespace norvane::server::buttons
