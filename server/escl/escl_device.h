#pragma once

#include <string>

#include "server/scanner/source_description.h"

namespace norvane::server::escl {

// A scanner as the eSCL endpoint offers it: the SANE device behind it, where it is served, and
// what it can do (learned from the device's options when the device was listed).
struct EsclDevice {
    std::string name;
    // "/eSCL" for the first device, "/eSCL/2", "/eSCL/3", ... for the others.
    std::string basePath;
    // Stable for the device on this host across restarts.
    std::string uuid;
    SourceDescription description;

    bool operator==(const EsclDevice&) const = default;
};

// The document formats served, in the order they are offered.
inline constexpr const char* kDocumentFormats[] = {"image/jpeg", "image/png", "application/pdf"};

}  // namespace norvane::server::escl
