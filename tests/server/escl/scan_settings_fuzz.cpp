// libFuzzer target: whatever a client sends as the body of POST ScanJobs is either refused with a
// reason, or read into settings whose numbers keep within the bounds the endpoint relies on.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/escl/scan_settings_xml.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool bounded(std::int32_t value) {
    return value >= 0 && value < 1000000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvane::server::escl;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto settings = parseScanSettings(body, error);
    if (!settings) {
        check(!error.empty());
        return 0;
    }
    check(bounded(settings->xResolution) && bounded(settings->yResolution));
    if (settings->region) {
        const norvane::server::scanning::ScanRegion& region = *settings->region;
        check(bounded(region.x) && bounded(region.y) && bounded(region.width) &&
              bounded(region.height) && region.width > 0 && region.height > 0);
    }
    return 0;
}
