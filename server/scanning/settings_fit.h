#pragma once

#include <cstdint>
#include <string>

#include "server/scanner/source_description.h"
#include "server/scanning/scan_settings.h"

namespace norvane::server::scanning {

// The scanner layer's pixel type for a colour mode.
std::int32_t pixelTypeOf(ColorMode mode);

// Why a device cannot take the settings; empty when it can. A region reaching past the surface
// is cut to it. Every scan of the server, whichever page asked for it, passes this check.
std::string settingsConflict(const SourceDescription& device, ScanSettings& settings);

// The settings as the activity log tells them: "Platen, RGB24, 300 dpi, image/jpeg, whole
// surface".
std::string describeSettings(const ScanSettings& settings);

}  // namespace norvane::server::scanning
