/*
 * Writes the XML documents a scanner answers eSCL clients with: its capabilities, its status with
 * its jobs, and the measures of a scanned image. Each function starts a fresh document with
 * beginDocument(), appends elements in the order they are to appear, and ends by turning the tree
 * into a string with textOf(). What is unknown or does not apply is mostly left out rather than
 * written empty. No state is shared, so the functions depend on their arguments alone.
 */
#include "server/escl/escl_documents.h"

#include <algorithm>
#include <cmath>
#include <pugixml.hpp>
#include <sstream>
#include <string_view>

#include "server/scanner/scanner_access.h"
#include "server/scanning/scan_settings.h"

namespace norvane::server::escl {

namespace {

constexpr const char* kPwgNamespace = "http://www.pwg.org/schemas/2010/12/sm";
constexpr const char* kScanNamespace = "http://schemas.hp.com/imaging/escl/2011/05/03";
constexpr const char* kVersion = "2.63";
constexpr int kSmallestSide = 16;  // in 1/300 inch

// pugixml knows nothing of namespaces and takes "scan:" and "pwg:" as part of a name; the two
// xmlns attributes on the root are what give these prefixes a meaning to the reader. The version
// is added here, so it comes before whatever the caller appends.
pugi::xml_node beginDocument(pugi::xml_document& document, const char* rootName) {
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = document.append_child(rootName);
    root.append_attribute("xmlns:scan") = kScanNamespace;
    root.append_attribute("xmlns:pwg") = kPwgNamespace;
    root.append_child("pwg:Version").text() = kVersion;
    return root;
}

std::string textOf(const pugi::xml_document& document) {
    std::ostringstream text;
    document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    return text.str();
}

// pugixml escapes the value when the document is saved, so a title with "&" or "<" needs no
// treatment by the caller.
void addText(pugi::xml_node parent, const char* name, const std::string& value) {
    parent.append_child(name).text() = value.c_str();
}

void addNumber(pugi::xml_node parent, const char* name, long long value) {
    parent.append_child(name).text() = value;
}

const char* colorModeOf(std::int32_t pixelType) {
    switch (pixelType) {
        case kPixelBlackWhite:
            return "BlackAndWhite1";
        case kPixelGray:
            return "Grayscale8";
        default:
            return "RGB24";
    }
}

// The formats a source's pages are offered in. The feeder leaves PNG out: SANE's escl backend
// asks for PNG for feeder pages whenever it is offered, and cannot read a gray one (it reads
// colour and palette PNG, JPEG and PDF), so it would fail every gray feeder batch; without PNG it
// asks for JPEG. A client may still ask for PNG from the feeder.
bool offered(const char* format, bool feeder) {
    // The string_view makes this a comparison of the characters; two plain pointers would be
    // compared by address.
    return !feeder || std::string_view(format) != "image/png";
}

// Serves the flatbed and both feeder modes. They share the one size, colour list and resolution
// list of the source, and `feeder` changes only which formats are offered.
void addInputCaps(pugi::xml_node parent, const char* name, const SourceDescription& source,
                  bool feeder) {
    pugi::xml_node caps = parent.append_child(name);
    // Rounded down so that no more is offered than the source has: 8.5 inches give 2550, and 8.505
    // give 2551 rather than 2552. The lower bound keeps the maximum from falling below the
    // minimum: 0.05 inch would be 15 and becomes 16.
    const auto inThreeHundredths = [](double inches) {
        return std::max<long long>(kSmallestSide, std::llround(std::floor(inches * 300)));
    };
    addNumber(caps, "scan:MinWidth", kSmallestSide);
    addNumber(caps, "scan:MaxWidth", inThreeHundredths(source.width));
    addNumber(caps, "scan:MinHeight", kSmallestSide);
    addNumber(caps, "scan:MaxHeight", inThreeHundredths(source.height));
    addNumber(caps, "scan:MaxScanRegions", 1);

    pugi::xml_node profile =
        caps.append_child("scan:SettingProfiles").append_child("scan:SettingProfile");
    pugi::xml_node modes = profile.append_child("scan:ColorModes");
    for (const std::int32_t pixelType : source.pixelTypes) {
        addText(modes, "scan:ColorMode", colorModeOf(pixelType));
    }
    // Every format of one kind, then every one of the other, as the schema's sequence has them:
    // clients that validate the document refuse the two kinds mixed.
    pugi::xml_node formats = profile.append_child("scan:DocumentFormats");
    for (const char* kind : {"pwg:DocumentFormat", "scan:DocumentFormatExt"}) {
        for (const char* format : scanning::kDocumentFormats) {
            if (offered(format, feeder)) {
                addText(formats, kind, format);
            }
        }
    }
    pugi::xml_node resolutions =
        profile.append_child("scan:SupportedResolutions").append_child("scan:DiscreteResolutions");
    // One value fills both axes, so only equal resolutions across and down are offered.
    for (const std::int32_t dpi : source.resolutions) {
        pugi::xml_node resolution = resolutions.append_child("scan:DiscreteResolution");
        addNumber(resolution, "scan:XResolution", dpi);
        addNumber(resolution, "scan:YResolution", dpi);
    }
    pugi::xml_node spaces = profile.append_child("scan:ColorSpaces");
    addText(spaces, "scan:ColorSpace", "RGB");

    pugi::xml_node intents = caps.append_child("scan:SupportedIntents");
    for (const char* intent : {"Document", "TextAndGraphic", "Photo", "Preview"}) {
        addText(intents, "scan:Intent", intent);
    }
    // back() on an empty list is undefined, hence the test. The last entry is taken as the
    // highest, so the list has to be in ascending order.
    if (!source.resolutions.empty()) {
        addNumber(caps, "scan:MaxOpticalXResolution", source.resolutions.back());
        addNumber(caps, "scan:MaxOpticalYResolution", source.resolutions.back());
    }
}

}  // namespace

std::string capabilitiesDocument(const scanning::ServedDevice& device, const DeviceLinks& links) {
    pugi::xml_document document;
    pugi::xml_node root = beginDocument(document, "scan:ScannerCapabilities");
    addText(root, "pwg:MakeAndModel", device.title);
    // The serial number and the UUID below carry the same value, so a client that reads either one
    // identifies the same device.
    addText(root, "pwg:SerialNumber", device.uuid);
    addText(root, "scan:UUID", device.uuid);
    if (!links.adminUri.empty()) {
        addText(root, "scan:AdminURI", links.adminUri);
    }
    if (!links.iconUri.empty()) {
        addText(root, "scan:IconURI", links.iconUri);
    }
    const SourceDescription& source = device.description;
    if (source.flatbed) {
        addInputCaps(root.append_child("scan:Platen"), "scan:PlatenInputCaps", source, false);
    }
    if (source.feeder) {
        pugi::xml_node feeder = root.append_child("scan:Adf");
        addInputCaps(feeder, "scan:AdfSimplexInputCaps", source, true);
        // Asked only inside the feeder's branch, so duplex without a feeder adds nothing. A duplex
        // feeder lists its one-sided mode too, as the simplex element is written in either case.
        if (source.duplex) {
            addInputCaps(feeder, "scan:AdfDuplexInputCaps", source, true);
            addText(feeder.append_child("scan:AdfOptions"), "scan:AdfOption", "Duplex");
        }
    }
    return textOf(document);
}

std::string statusDocument(bool processing, FeederState feeder, const std::vector<JobInfo>& jobs) {
    pugi::xml_document document;
    pugi::xml_node root = beginDocument(document, "scan:ScannerStatus");
    addText(root, "pwg:State", processing ? "Processing" : "Idle");
    // Any state other than these two leaves the element out, so that the client is told nothing
    // about the feeder rather than something wrong.
    if (feeder == FeederState::Loaded) {
        addText(root, "scan:AdfState", "ScannerAdfLoaded");
    } else if (feeder == FeederState::Empty) {
        addText(root, "scan:AdfState", "ScannerAdfEmpty");
    }
    if (!jobs.empty()) {
        pugi::xml_node list = root.append_child("scan:Jobs");
        for (const JobInfo& job : jobs) {
            pugi::xml_node info = list.append_child("scan:JobInfo");
            // The address and the UUID stand or fall together: a job without an address is still
            // listed with its age, counts and state.
            if (!job.uri.empty()) {
                addText(info, "pwg:JobUri", job.uri);
                addText(info, "pwg:JobUuid", job.uuid);
            }
            addNumber(info, "scan:Age", job.ageSeconds);
            addNumber(info, "pwg:ImagesCompleted", job.imagesCompleted);
            addNumber(info, "pwg:ImagesToTransfer", job.imagesToTransfer);
            addText(info, "pwg:JobState", job.state);
            addText(info.append_child("pwg:JobStateReasons"), "pwg:JobStateReason", job.reason);
        }
    }
    return textOf(document);
}

// The bytes per line come from the caller, because the width alone does not give them: 100 pixels
// take 300 bytes in 24-bit colour but 100 in 8-bit gray.
std::string scanImageInfoDocument(const std::string& jobUri, const std::string& jobUuid,
                                  std::int32_t width, std::int32_t height,
                                  std::int32_t bytesPerLine) {
    pugi::xml_document document;
    pugi::xml_node root = beginDocument(document, "scan:ScanImageInfo");
    addText(root, "pwg:JobUri", jobUri);
    addText(root, "pwg:JobUuid", jobUuid);
    addNumber(root, "scan:ActualWidth", width);
    addNumber(root, "scan:ActualHeight", height);
    addNumber(root, "scan:ActualBytesPerLine", bytesPerLine);
    return textOf(document);
}

}  // namespace norvane::server::escl
