/*
 * Finds the listed device that a name from the settings stands for, and the settings and title
 * that go with a device. Lookups read the current list and the scanner book at each call and keep
 * no result, so an answer can change with the list.
 */
#include "server/shell/named_scanners.h"

#include "server/scanner/make_and_model.h"

namespace norvane::server {

NamedScanners::NamedScanners(ScannerAccess& scanner, DeviceLister listDevices,
                             std::shared_ptr<const settings::ScannerBook> book)
    : scanner_(scanner), listDevices_(std::move(listDevices)), book_(std::move(book)) {}

std::string NamedScanners::makeAndModelOf(const std::string& device) const {
    const auto source = scanner_.listedSource(device);
    return source ? makeAndModel(source->vendor, source->model) : std::string();
}

std::optional<std::string> NamedScanners::deviceNamed(const std::string& name) const {
    const auto devices = listDevices_ ? listDevices_() : std::nullopt;
    if (!devices) {
        return std::nullopt;
    }
    // Each kind of name gets a pass of its own over the list, so a later device's SANE name wins
    // over an earlier one's model. Of two devices of one model, the first listed is taken.
    for (const std::string& device : *devices) {
        if (device == name) {
            return device;
        }
    }
    const std::string folded = settings::foldedName(name);
    for (const std::string& device : *devices) {
        if (const std::string model = makeAndModelOf(device);
            !model.empty() && settings::foldedName(model) == folded) {
            return device;
        }
    }
    for (const std::string& device : *devices) {
        // An unset title equals no name, not even an empty one.
        if (settingsOf(device).title == name) {
            return device;
        }
    }
    return std::nullopt;
}

settings::ScannerSettings NamedScanners::settingsOf(const std::string& device) const {
    if (!book_) {
        return {};
    }
    return book_->settingsFor(device, makeAndModelOf(device));
}

std::string NamedScanners::shownName(const std::string& device) const {
    return settingsOf(device).title.value_or(device);
}

}  // namespace norvane::server
