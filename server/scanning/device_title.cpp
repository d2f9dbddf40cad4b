#include "server/scanning/device_title.h"

#include <algorithm>
#include <cctype>

namespace norvane::server::scanning {

namespace {

std::string tidied(std::string text) {
    std::replace(text.begin(), text.end(), '_', ' ');
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    return text;
}

bool startsWithIgnoringCase(const std::string& text, const std::string& start) {
    return text.size() >= start.size() &&
           std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

std::string deviceMaker(const SourceDescription& description) {
    return tidied(description.vendor);
}

std::string deviceModel(const SourceDescription& description) {
    return tidied(description.model);
}

std::string deviceTitle(const SourceDescription& description, const std::string& saneName) {
    const std::string vendor = tidied(description.vendor);
    const std::string model = tidied(description.model);
    if (model.empty()) {
        return vendor.empty() ? saneName : vendor;
    }
    if (vendor.empty() || startsWithIgnoringCase(model, vendor)) {
        return model;
    }
    return vendor + " " + model;
}

}  // namespace norvane::server::scanning
