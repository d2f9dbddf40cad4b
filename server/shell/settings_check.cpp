/*
 * Compares the [scanner] sections with the devices present at start, in two passes over one device
 * list. Sections that match no device become notes; settings that a device refuses become
 * problems. An exception while listing or checking becomes one more problem, so the caller still
 * gets a result.
 */
#include "server/shell/settings_check.h"

#include <algorithm>

#include "common/caught_fault.h"
#include "server/scanner/make_and_model.h"

namespace norvane::server {

namespace {

struct Device {
    std::string name;
    std::string makeAndModel;
};

// A device for which listedSource has nothing stays in the list with an empty make and model, so
// that a section can still match it by name.
std::vector<Device> listedDevices(ScannerAccess& scanner) {
    std::vector<Device> devices;
    scanner.listSources();
    while (auto name = scanner.nextSourceName()) {
        std::string shown;
        if (const auto source = scanner.listedSource(*name)) {
            shown = makeAndModel(source->vendor, source->model);
        }
        // The name is moved out last, as the lookup above still reads it.
        devices.push_back({std::move(*name), std::move(shown)});
    }
    return devices;
}

std::string namesOf(const std::vector<Device>& devices) {
    std::string names;
    for (const Device& device : devices) {
        // Two devices, the second without make and model, read as "one (Maker M1), two".
        names += (names.empty() ? "" : ", ") + device.name +
                 (device.makeAndModel.empty() ? "" : " (" + device.makeAndModel + ")");
    }
    return names.empty() ? "none" : names;
}

}  // namespace

SettingsCheck checkScannerSettings(ScannerAccess& scanner, ScannerClaim& claim,
                                   const settings::ScannerBook& book) {
    SettingsCheck check;
    std::vector<std::string>& problems = check.problems;
    // Defaults at the top name no device, and set nothing a device could refuse.
    if (book.sections().empty()) {
        return check;
    }
    // Lives until the return, so the claim also covers the teardown.
    const ScannerClaimHold hold(claim, ScannerUser::DeviceProbe, "the check of the settings");
    scanner.applyConnectionPresets();
    try {
        const std::vector<Device> devices = listedDevices(scanner);
        for (const settings::ScannerSection& section : book.sections()) {
            const bool named = std::any_of(devices.begin(), devices.end(), [&](const Device& d) {
                return settings::ScannerBook::names(section, d.name, d.makeAndModel);
            });
            if (!named) {
                check.notes.push_back(
                    section.where + ": [scanner " + section.name +
                    "] names no scanner of this server (it has: " + namesOf(devices) + ")");
            }
        }
        for (const Device& device : devices) {
            const auto misfits = scanner.settingsMisfits(device.name);
            // No value means that the device could not be opened; an empty list means that it
            // refused nothing.
            if (misfits) {
                problems.insert(problems.end(), misfits->begin(), misfits->end());
            } else if (!book.settingsFor(device.name, device.makeAndModel).saneOptions.empty()) {
                // Held to its settings when it is opened; a device that cannot be opened now
                // serves no one in the meantime.
                reportFault("settings check",
                            "cannot open " + device.name + " to check its settings");
            }
        }
    } catch (...) {
        problems.push_back("the scanners could not be checked against the settings: " +
                           caughtFaultText());
    }
    // Runs after a failed check too, because the handler above does not rethrow.
    scanner.teardown();
    return check;
}

}  // namespace norvane::server
