#pragma once

#include <optional>

#include "server/scanner/source_description.h"
#include "tests/fakes/fake_scanner.h"

namespace norvane::testing {

// A fake layer whose every device is a letter-size colour flatbed at 150 and 300 dpi, so that the
// eSCL catalog offers whatever it is given.
class DescribedScanner : public FakeScanner {
  public:
    std::optional<server::SourceDescription> describeSource() override {
        server::SourceDescription description;
        description.pixelTypes = {server::kPixelRgb};
        description.resolutions = {150, 300};
        description.width = 8.5;
        description.height = 11.0;
        return description;
    }
};

}  // namespace norvane::testing
