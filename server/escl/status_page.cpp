/*
 * Builds the scanner's status page as one HTML string. The device's description is first turned
 * into short lists of words, which are then joined and set into table rows between fixed pieces of
 * markup. Every text that comes in through the parameters passes through htmlEscaped on its way
 * into the page, either directly or inside row.
 */
#include "server/escl/status_page.h"

#include "server/scanner/scanner_access.h"

namespace norvane::server::escl {

namespace {

// Both texts are escaped here, so callers pass them raw. Text escaped beforehand would show its
// references to the reader, "&amp;" in place of "&".
std::string row(std::string_view name, std::string_view value) {
    return "<tr><th>" + htmlEscaped(name) + "</th><td>" + htmlEscaped(value) + "</td></tr>\n";
}

// The separator goes before each part once there is text, so "flatbed" and "feeder" give "flatbed,
// feeder" and an empty list gives an empty string.
std::string listed(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

}  // namespace

std::string htmlEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // Each character of the input is looked at once, so the "&" of a reference just written is
        // not escaped again. The quotes matter because the page puts URLs inside quoted
        // attributes.
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string statusPage(const scanning::ServedDevice& device, bool inUse, const std::string& esclUrl,
                       const std::string& iconUrl, const std::string& scanPageUrl) {
    const SourceDescription& source = device.description;
    std::vector<std::string> inputs;
    if (source.flatbed) {
        inputs.emplace_back("flatbed");
    }
    if (source.feeder) {
        inputs.emplace_back(source.duplex ? "feeder (both sides)" : "feeder");
    }
    std::vector<std::string> modes;
    // Any pixel type other than RGB and gray is shown as black and white.
    for (const std::int32_t pixelType : source.pixelTypes) {
        modes.emplace_back(pixelType == kPixelRgb    ? "colour"
                           : pixelType == kPixelGray ? "gray"
                                                     : "black and white");
    }
    std::string resolutions;
    // The first and last entries stand for the range, which relies on an ascending list: 75, 150,
    // 600 reads "75 to 600 dpi". The test keeps front() and back() off an empty list; the row then
    // has an empty value.
    if (!source.resolutions.empty()) {
        resolutions = std::to_string(source.resolutions.front()) + " to " +
                      std::to_string(source.resolutions.back()) + " dpi";
    }
    // Escaped once here because it goes straight into the markup twice, while the values given to
    // row stay raw.
    const std::string title = htmlEscaped(device.serviceName());
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width\">\n<title>" +
           title +
           "</title>\n<style>body{font-family:sans-serif;margin:2em;color:#222}"
           "img{width:96px;height:96px;float:left;margin-right:1em}"
           "th{text-align:left;padding-right:1em;font-weight:normal;color:#666}"
           "table{clear:both;margin-top:1em}</style>\n</head><body>\n<img src=\"" +
           htmlEscaped(iconUrl) + "\" alt=\"\">\n<h1>" + title + "</h1>\n<p>" +
           (inUse ? "In use" : "Ready") + "</p>\n<p><a href=\"" + htmlEscaped(scanPageUrl) +
           "\">Scan from this browser</a></p>\n<table>\n" + row("Scanner", device.name) +
           (device.location.empty() ? std::string() : row("Location", device.location)) +
           row("Scans from", listed(inputs)) + row("Colour modes", listed(modes)) +
           row("Resolutions", resolutions) + row("eSCL address", esclUrl) +
           row("UUID", device.uuid) + "</table>\n</body></html>\n";
}

}  // namespace norvane::server::escl
