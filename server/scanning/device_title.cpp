/*
 * Turns a device's vendor and model into the names shown to people; the title falls back to the
 * SANE name when both yield nothing, so it is empty only if that name is.
 */
#include "server/scanning/device_title.h"

#include "server/scanner/make_and_model.h"

namespace norvane::server::scanning {

std::string deviceMaker(const SourceDescription& description) {
    return tidiedName(description.vendor);
}

std::string deviceModel(const SourceDescription& description) {
    return tidiedName(description.model);
}

std::string deviceTitle(const SourceDescription& description, const std::string& saneName) {
    const std::string title = makeAndModel(description.vendor, description.model);
    return title.empty() ? saneName : title;
}

}  // namespace norvane::server::scanning
