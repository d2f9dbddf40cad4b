#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::server::buttons {

// The buttons that SANE backends show as read-only sensor options, by backend (the SANE device
// name's prefix, "genesys" of "genesys:libusb:001:004"). Names differ per backend, and so does
// how they behave: a sensor may hold a press until it is read, be a string naming the button, or
// take long to read. A name ending in " N" stands for numbered ones ("button 0", "button 1", ...).
// Other backends' buttons are mapped all the same: `scanimage -A -d DEVICE` lists a device's
// options, among them its read-only sensors.
struct BackendButtons {
    std::vector<std::string_view> backends;
    std::vector<std::string_view> sensors;
    std::string_view note;
};

std::span<const BackendButtons> backendButtons();

// The backend of a SANE device name.
std::string_view backendOf(std::string_view deviceName);
// The row of the device's backend; null when the table has none.
const BackendButtons* buttonsOfDevice(std::string_view deviceName);
// Whether the row names `sensor`.
bool namesSensor(const BackendButtons& row, std::string_view sensor);

}  // namespace norvane::server::buttons
