/*
 * Answers the web page from the administrator's settings and passes its documents on to the
 * deliveries. The mutex guards the deliveries pointer, which stop() clears and send() tests;
 * names() and format() read only the settings and take no lock.
 */
#include "server/shell/web_sending.h"

namespace norvane::server {

WebSending::WebSending(const DeliverySettings& settings, const NamedScanners& names,
                       delivery::Deliveries& deliveries)
    : settings_(settings), names_(names), deliveries_(&deliveries) {}

std::vector<std::string> WebSending::names() const {
    std::vector<std::string> names;
    for (const delivery::ReadyDestination& destination : settings_.destinations) {
        names.push_back(destination.settings.name);
    }
    return names;
}

std::string WebSending::format(const std::string& destination) const {
    const delivery::ReadyDestination* found = settings_.destination(destination);
    // An unknown destination gives an empty string rather than an error.
    return found != nullptr ? std::string(delivery::formatName(found->settings.format))
                            : std::string();
}

web::WebDestinations::Handed WebSending::send(const std::string& destination,
                                              const std::string& who, const std::string& device,
                                              const std::vector<std::filesystem::path>& files) {
    // Held while the files go in, so that the deliveries do not stop meanwhile.
    std::lock_guard lock(mutex_);
    if (deliveries_ == nullptr) {
        return {false, "the server stops", {}};
    }
    delivery::JobFacts facts;
    facts.who = who;
    facts.scanner = device.empty() ? std::string() : names_.shownName(device);
    std::vector<delivery::HandedFile> handed;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Files are numbered from 1 in the order given: files[0] goes over as 1.
        handed.push_back({files[i], static_cast<int>(i) + 1});
    }
    const delivery::HandOver over =
        deliveries_->handOver(destination, facts, handed, delivery::Handing::Copy);
    return {over.accepted, over.message, over.names};
}

void WebSending::stop() {
    // Waits for a send under way, so once stop() has returned no send is still using the
    // deliveries and they can be destroyed.
    std::lock_guard lock(mutex_);
    deliveries_ = nullptr;
}

}  // namespace norvane::server
