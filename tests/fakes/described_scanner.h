#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "server/scanner/source_description.h"
#include "tests/fakes/fake_scanner.h"

namespace norvane::testing {

// A fake layer whose every device is a letter-size colour flatbed at 150 and 300 dpi, so that the
// eSCL catalog offers whatever it is given; vendor and model are those of `identities` for the
// device's name, if any.
class DescribedScanner : public FakeScanner {
  public:
    std::map<std::string, std::pair<std::string, std::string>> identities;

    bool openSource(const std::string& name) override {
        opened_ = name;
        return FakeScanner::openSource(name);
    }
    std::optional<server::SourceDescription> describeSource() override {
        server::SourceDescription description;
        if (const auto identity = identities.find(opened_); identity != identities.end()) {
            description.vendor = identity->second.first;
            description.model = identity->second.second;
        }
        description.pixelTypes = {server::kPixelRgb};
        description.resolutions = {150, 300};
        description.width = 8.5;
        description.height = 11.0;
        return description;
    }

  private:
    std::string opened_;
};

}  // namespace norvane::testing
