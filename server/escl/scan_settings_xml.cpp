/*
 * Reads a ScanSettings document into a ScanSettings value that starts with its defaults and is
 * overwritten by what the client sent. The XML is parsed into a tree first; a Reader then finds
 * elements by local name and checks numbers, while the region has a function of its own because
 * its parts must fit together. The first value refused ends the parse, with its reason in the
 * caller's error string, and no partly filled settings are returned. The text views point into the
 * parsed tree, so the tree has to outlive their use.
 */
#include "server/escl/scan_settings_xml.h"

#include <charconv>
#include <cstring>
#include <pugixml.hpp>

namespace norvane::server::escl {

using scanning::ColorMode;
using scanning::InputSource;
using scanning::ScanRegion;
using scanning::ScanSettings;

namespace {

constexpr std::int32_t kLargestNumber = 999999;
constexpr std::string_view kThreeHundredths = "ThreeHundredthsOfInches";

// Both "scan:ColorMode" and "ColorMode" give "ColorMode". The result is a view of the node's own
// name, not a copy.
std::string_view localName(const pugi::xml_node& node) {
    const std::string_view name = node.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The first child element with this local name, at any depth below `parent`.
pugi::xml_node findElement(const pugi::xml_node& parent, std::string_view name) {
    // The search goes depth first and does not test `parent` itself. Without a match it gives a
    // null node, which callers test as false.
    return parent.find_node([name](const pugi::xml_node& node) {
        return node.type() == pugi::node_element && localName(node) == name;
    });
}

// Clients may indent their values, so "\n  RGB24 " has to compare equal to "RGB24". An element
// without text gives an empty view.
std::string_view textOf(const pugi::xml_node& node) {
    std::string_view text = node.child_value();
    while (!text.empty() && std::strchr(" \t\r\n", text.front()) != nullptr) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::strchr(" \t\r\n", text.back()) != nullptr) {
        text.remove_suffix(1);
    }
    return text;
}

// Text after a namespace prefix, if any ("escl:ThreeHundredthsOfInches").
std::string_view withoutPrefix(std::string_view text) {
    const auto colon = text.find(':');
    return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

class Reader {
  public:
    Reader(const pugi::xml_node& root, std::string& error) : root_(root), error_(error) {}

    // True means that the caller may go on, not that a value was found: a missing element leaves
    // `value` as it was, which is how defaults survive. On false, `value` is untouched too and the
    // error is set.
    bool number(const pugi::xml_node& parent, std::string_view name, std::int32_t& value) {
        const pugi::xml_node node = findElement(parent, name);
        if (!node) {
            return true;
        }
        const std::string_view text = textOf(node);
        std::int32_t parsed = 0;
        const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        // The end check refuses trailing characters: "300dpi" parses as 300 but stops at the "d".
        // A number too large for 32 bits comes back as a failure, and "-1" parses but falls to the
        // range check.
        if (text.empty() || failure != std::errc{} || end != text.data() + text.size() ||
            parsed < 0 || parsed > kLargestNumber) {
            error_ = "Not a number for " + std::string(name) + ": " + std::string(text);
            return false;
        }
        value = parsed;
        return true;
    }

    std::optional<std::string_view> text(std::string_view name) const {
        const pugi::xml_node node = findElement(root_, name);
        if (!node) {
            return std::nullopt;
        }
        return textOf(node);
    }

  private:
    pugi::xml_node root_;
    std::string& error_;
};

// The settings get the region after the last check has passed, so a refused one never lands there
// in part. Without a ScanRegion element they keep their default region; of several, the first
// found counts.
bool readRegion(const pugi::xml_node& root, Reader& reader, ScanSettings& settings,
                std::string& error) {
    const pugi::xml_node region = findElement(root, "ScanRegion");
    if (!region) {
        return true;
    }
    // Units that are left out are accepted, and the numbers are then taken as 1/300 inch. At 300
    // to the inch, a Width of 2550 is 8.5 inches.
    const pugi::xml_node units = findElement(region, "ContentRegionUnits");
    if (units && withoutPrefix(textOf(units)) != kThreeHundredths) {
        error = "Unknown region units: " + std::string(textOf(units));
        return false;
    }
    ScanRegion area;
    if (!reader.number(region, "XOffset", area.x) || !reader.number(region, "YOffset", area.y) ||
        !reader.number(region, "Width", area.width) ||
        !reader.number(region, "Height", area.height)) {
        return false;
    }
    // Zero passes the number check because it is a fine offset, so a size of zero has to be
    // refused here.
    if (area.width == 0 || area.height == 0) {
        error = "An empty scan region";
        return false;
    }
    settings.region = area;
    return true;
}

}  // namespace

std::optional<ScanSettings> parseScanSettings(std::string_view body, std::string& error) {
    pugi::xml_document document;
    // No DOCTYPE processing and no entity expansion beyond XML's five: what a peer sends cannot
    // reach files or grow in the parse.
    const pugi::xml_parse_result parsed =
        document.load_buffer(body.data(), body.size(), pugi::parse_default & ~pugi::parse_doctype);
    if (!parsed) {
        error = std::string("Not well-formed XML: ") + parsed.description();
        return std::nullopt;
    }
    const pugi::xml_node root = document.document_element();
    if (localName(root) != "ScanSettings") {
        error = "Not a ScanSettings document";
        return std::nullopt;
    }
    Reader reader(root, error);
    ScanSettings settings;
    // Some clients name the sources as they are known to people, not as the protocol does.
    if (const auto source = reader.text("InputSource")) {
        // Names are compared whole and with their case, so "feeder" is an unknown source. Platen
        // and Flatbed pass without an assignment and leave the default source in place.
        if (*source == "Feeder" || *source == "Adf") {
            settings.source = InputSource::Feeder;
        } else if (*source != "Platen" && *source != "Flatbed") {
            error = "Unknown input source: " + std::string(*source);
            return std::nullopt;
        }
    }
    if (const auto duplex = reader.text("Duplex")) {
        // Any text other than "true" or "1" turns the option off without an error, unlike an
        // unknown source or colour mode, which refuses the whole document.
        settings.duplex = *duplex == "true" || *duplex == "1";
    }
    if (const auto concatenate = reader.text("ConcatIfPossible")) {
        settings.concatenate = *concatenate == "true" || *concatenate == "1";
    }
    if (const auto mode = reader.text("ColorMode")) {
        if (*mode == "BlackAndWhite1") {
            settings.colorMode = ColorMode::BlackAndWhite1;
        } else if (*mode == "Grayscale8") {
            settings.colorMode = ColorMode::Grayscale8;
        } else if (*mode == "RGB24") {
            settings.colorMode = ColorMode::RGB24;
        } else {
            error = "Unknown colour mode: " + std::string(*mode);
            return std::nullopt;
        }
    }
    // DocumentFormatExt says what the client really wants; DocumentFormat is the older form.
    if (const auto format = reader.text("DocumentFormatExt")) {
        settings.documentFormat = *format;
    } else if (const auto older = reader.text("DocumentFormat")) {
        settings.documentFormat = *older;
    }
    // The checks run in this order and stop at the first failure, so the error names one problem
    // even where several values are bad.
    if (!reader.number(root, "XResolution", settings.xResolution) ||
        !reader.number(root, "YResolution", settings.yResolution) ||
        !readRegion(root, reader, settings, error)) {
        return std::nullopt;
    }
    return settings;
}

}  // namespace norvane::server::escl
