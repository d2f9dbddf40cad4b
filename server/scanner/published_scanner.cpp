#include "server/scanner/published_scanner.h"

#include <algorithm>
#include <map>

#include "server/scanner/make_and_model.h"

namespace norvane::server {

PublishedScanner::PublishedScanner(ScannerAccess& inner,
                                   std::shared_ptr<const settings::ScannerBook> settings,
                                   LogWriter log)
    : ForwardingScanner(inner), settings_(std::move(settings)), log_(std::move(log)) {}

bool PublishedScanner::published(std::vector<Shown>& shown, std::vector<std::string>& hidden) {
    const bool listed = ForwardingScanner::listSources();
    std::vector<std::string> names;
    while (auto name = ForwardingScanner::nextSourceName()) {
        names.push_back(std::move(*name));
    }
    std::map<std::string, int> titled;
    for (const std::string& name : names) {
        std::string model;
        if (const auto source = ForwardingScanner::listedSource(name)) {
            model = makeAndModel(source->vendor, source->model);
        }
        const settings::ScannerSettings settings = settings_->settingsFor(name, model);
        if (settings.hiddenFrom(settings::Front::Norvane)) {
            hidden.push_back(name);
            continue;
        }
        std::string title = settings.title.value_or(name);
        if (settings.title) {
            if (const int number = ++titled[title]; number > 1) {
                title += " (" + std::to_string(number) + ")";
            }
        }
        shown.push_back({std::move(title), name});
    }
    return listed;
}

bool PublishedScanner::listSources() {
    if (!settings_ || settings_->empty()) {
        return ForwardingScanner::listSources();
    }
    listing_.clear();
    nextListed_ = 0;
    std::vector<std::string> hidden;
    published(listing_, hidden);
    return !listing_.empty();
}

std::optional<std::string> PublishedScanner::nextSourceName() {
    if (!settings_ || settings_->empty()) {
        return ForwardingScanner::nextSourceName();
    }
    if (nextListed_ >= listing_.size()) {
        return std::nullopt;
    }
    return listing_[nextListed_++].name;
}

bool PublishedScanner::openDefaultSource() {
    if (!settings_ || settings_->empty()) {
        return ForwardingScanner::openDefaultSource();
    }
    std::vector<Shown> shown;
    std::vector<std::string> hidden;
    published(shown, hidden);
    if (shown.empty()) {
        if (log_) {
            log_("No scanner is served to Norvane clients");
        }
        return false;
    }
    return ForwardingScanner::openSource(shown.front().saneName);
}

std::optional<std::string> PublishedScanner::saneNameOf(const std::string& name) {
    if (!settings_ || settings_->empty()) {
        return name;
    }
    std::vector<Shown> shown;
    std::vector<std::string> hidden;
    published(shown, hidden);
    return servedAs(shown, name);
}

std::optional<std::string> PublishedScanner::servedAs(const std::vector<Shown>& shown,
                                                      const std::string& name) {
    // The SANE name first: a title cannot take another scanner's name from a client.
    auto found = std::find_if(shown.begin(), shown.end(),
                              [&name](const Shown& entry) { return entry.saneName == name; });
    if (found == shown.end()) {
        found = std::find_if(shown.begin(), shown.end(),
                             [&name](const Shown& entry) { return entry.name == name; });
    }
    if (found == shown.end()) {
        return std::nullopt;
    }
    return found->saneName;
}

bool PublishedScanner::openSource(const std::string& name) {
    if (!settings_ || settings_->empty()) {
        return ForwardingScanner::openSource(name);
    }
    std::vector<Shown> shown;
    std::vector<std::string> hidden;
    published(shown, hidden);
    if (const auto saneName = servedAs(shown, name)) {
        return ForwardingScanner::openSource(*saneName);
    }
    if (log_) {
        const bool isHidden = std::find(hidden.begin(), hidden.end(), name) != hidden.end();
        log_("Cannot open " + name +
             (isHidden ? ": the settings hide it from Norvane clients"
                       : ": no such scanner is listed"));
    }
    // A scanner not on the list cannot be told apart from a hidden one by its make and model.
    return false;
}

}  // namespace norvane::server
