#pragma once

#include <memory>
#include <mutex>

#include "server/delivery/deliveries.h"
#include "server/shell/delivery_settings.h"
#include "server/shell/named_scanners.h"
#include "server/web/web_destinations.h"

namespace norvane::server {

// The administrator's destinations as the web page's "Send to ..." reaches them: their names,
// their formats, and the hand-over of a browser's document to the deliveries. The web page may
// hold it beyond the deliveries' life: once they stop (the server stops), a send is refused.
class WebSending : public web::WebDestinations {
  public:
    // The references outlive the deliveries.
    WebSending(const DeliverySettings& settings, const NamedScanners& names,
               delivery::Deliveries& deliveries);

    std::vector<std::string> names() const override;
    std::string format(const std::string& destination) const override;
    Handed send(const std::string& destination, const std::string& who, const std::string& device,
                const std::vector<std::filesystem::path>& files) override;

    // The deliveries stop: no send reaches them from now on.
    void stop();

  private:
    const DeliverySettings& settings_;
    const NamedScanners& names_;
    std::mutex mutex_;
    delivery::Deliveries* deliveries_;
};

}  // namespace norvane::server
