#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/scanner/forwarding_scanner.h"
#include "server/settings/scanner_settings.h"

namespace norvane::server {

// The scanner layer as Norvane clients see it, with the administrator's [scanner] settings: a
// scanner hidden from Norvane clients is left out of the list and not opened by any name; one
// with a title is listed under it ("Name (2)", "Name (3)", ... for further scanners of a make
// and model that share a title), and opened by it or by its SANE name, so that a client that
// kept the SANE name from before the title goes on finding it. A name not on the device list is
// not opened (the list is at most a moment old), since its make and model, which may hide it, are
// not known. The default source is the first scanner not hidden. Without [scanner] settings every
// call passes through.
class PublishedScanner : public ForwardingScanner {
  public:
    using LogWriter = std::function<void(std::string_view)>;

    PublishedScanner(ScannerAccess& inner, std::shared_ptr<const settings::ScannerBook> settings,
                     LogWriter log);

    bool listSources() override;
    std::optional<std::string> nextSourceName() override;
    bool openDefaultSource() override;
    bool openSource(const std::string& name) override;

    // The SANE name of the scanner that a Norvane client opens by `name`, found as openSource
    // finds it; nothing when no scanner is served to Norvane clients under that name.
    std::optional<std::string> saneNameOf(const std::string& name);

  private:
    struct Shown {
        std::string name;      // as the list shows it
        std::string saneName;  // as the layer below opens it
    };
    // The scanners the layer lists now that Norvane clients may see; false when the listing
    // failed. The hidden ones are put in `hidden`.
    bool published(std::vector<Shown>& shown, std::vector<std::string>& hidden);
    // The SANE name of the scanner `shown` lists as `name`, or whose SANE name it is.
    static std::optional<std::string> servedAs(const std::vector<Shown>& shown,
                                               const std::string& name);

    const std::shared_ptr<const settings::ScannerBook> settings_;
    const LogWriter log_;
    std::vector<Shown> listing_;
    std::size_t nextListed_ = 0;
};

}  // namespace norvane::server
