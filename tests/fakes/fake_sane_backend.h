#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/source_tree.h"

namespace norvane::testing {

// The profile of the scriptable SANE backend called `name` (tests/fakes/sane_backend/profiles).
inline std::filesystem::path fakeSaneProfile(const std::string& name) {
    return sourceTree() / "tests/fakes/sane_backend/profiles" / (name + ".profile");
}

// While it lives, SANE started in this process offers the devices of `profile` through the
// scriptable backend instead of the test environment's; the environment is put back afterwards.
// Create it before the scanner layer starts SANE.
class FakeSaneBackend {
  public:
    explicit FakeSaneBackend(const std::filesystem::path& profile) {
        set("SANE_CONFIG_DIR", (buildTree() / "fake-sane-config").string());
        set("LD_LIBRARY_PATH", (buildTree() / "fake-sane-backend").string());
        set("FAKESCAN_PROFILE", profile.string());
    }
    ~FakeSaneBackend() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    FakeSaneBackend(const FakeSaneBackend&) = delete;
    FakeSaneBackend& operator=(const FakeSaneBackend&) = delete;

  private:
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace norvane::testing
