#include "server/scanner/make_and_model.h"

#include <algorithm>
#include <cctype>

namespace norvane::server {

namespace {

bool startsWithIgnoringCase(const std::string& text, const std::string& start) {
    return text.size() >= start.size() &&
           std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

std::string tidiedName(const std::string& name) {
    std::string text = name;
    std::replace(text.begin(), text.end(), '_', ' ');
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    return text;
}

std::string makeAndModel(const std::string& vendor, const std::string& model) {
    const std::string maker = tidiedName(vendor);
    const std::string device = tidiedName(model);
    if (device.empty()) {
        return maker;
    }
    if (maker.empty() || startsWithIgnoringCase(device, maker)) {
        return device;
    }
    return maker + " " + device;
}

}  // namespace norvane::server
