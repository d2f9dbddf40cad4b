#pragma once

#include <cstdint>
#include <string>

#include "server/scanner/source_description.h"
#include "server/settings/scanner_settings.h"

namespace norvane::server::scanning {

// A scanner as the HTTP side serves it (eSCL and the web page alike): the SANE device behind it,
// where it is served, and what it can do (learned from the device's options when the device was
// listed).
struct ServedDevice {
    std::string name;
    // Vendor and model as people are shown them, with " (2)", " (3)", ... for a further device of
    // the same model.
    std::string title;
    // "/eSCL" for the first device, "/eSCL/2", "/eSCL/3", ... for the others.
    std::string basePath;
    // Made from the title, so stable for the device on this host across replugs (which change
    // SANE names such as "genesys:libusb:001:004"), restarts and the order of the device list.
    std::string uuid;
    SourceDescription description;
    // The port the device is served on by itself, at "/eSCL" (the base port plus the device's
    // number); 0 while it has none.
    std::uint16_t port = 0;
    // The administrator's title for the device (numbered as `title` is, where devices share it),
    // and where it stands; empty when the settings give none.
    std::string chosenTitle;
    std::string location;
    // Whether eSCL and the web page offer it: the settings may hide it from either.
    bool onEscl = true;
    bool onWeb = true;
    // What the administrator's settings have done to the pages of every job of the device.
    settings::DocumentSettings documents;

    // The name people are shown: the administrator's title, else the vendor and model.
    const std::string& shownTitle() const { return chosenTitle.empty() ? title : chosenTitle; }
    // The name of its DNS-SD service and status page: the administrator's title, else "Norvane"
    // and the vendor and model.
    std::string serviceName() const {
        return chosenTitle.empty() ? "Norvane " + title : chosenTitle;
    }

    bool operator==(const ServedDevice&) const = default;
};

}  // namespace norvane::server::scanning
