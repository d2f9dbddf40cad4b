/*
 * Builds the DNS-SD records under which scanners are found. For each device, what its source can
 * do is first turned into word lists, then its port and base path are chosen, and from these one
 * record is made for HTTP and, with TLS, a second for HTTPS. The two differ only in service type
 * and in the scheme of their URLs. Nothing is kept between calls.
 */
#include "server/escl/escl_announcement.h"

#include "server/scanner/scanner_access.h"
#include "server/scanning/device_title.h"
#include "server/scanning/scan_settings.h"

namespace norvane::server::escl {

namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        // The comma depends on what has been gathered so far, so none leads or trails: "color" and
        // "grayscale" become "color,grayscale".
        text += (text.empty() ? "" : ",") + part;
    }
    return text;
}

}  // namespace

std::vector<EsclAnnouncement> esclAnnouncements(const std::vector<scanning::ServedDevice>& devices,
                                                std::uint16_t basePort, const std::string& host,
                                                bool tls) {
    std::vector<EsclAnnouncement> announcements;
    for (const scanning::ServedDevice& device : devices) {
        const SourceDescription& source = device.description;
        std::vector<std::string> colours;
        for (const std::int32_t pixelType : source.pixelTypes) {
            colours.push_back(pixelType == kPixelRgb    ? "color"
                              : pixelType == kPixelGray ? "grayscale"
                                                        : "binary");
        }
        std::vector<std::string> inputs;
        if (source.flatbed) {
            inputs.push_back("platen");
        }
        if (source.feeder) {
            inputs.push_back("adf");
        }
        if (source.duplex) {
            inputs.push_back("duplex");
        }
        std::vector<std::string> formats(std::begin(scanning::kDocumentFormats),
                                         std::end(scanning::kDocumentFormats));
        const std::uint16_t port = device.port != 0 ? device.port : basePort;
        // Port and path are chosen by the same test and must stay in step: a device on its own
        // port is at /eSCL there, while one on the shared port needs its own path, such as
        // /eSCL/2, to be told from the others.
        const std::string base = device.port != 0 ? std::string("/eSCL") : device.basePath;
        for (const bool secure : {false, true}) {
            if (secure && !tls) {
                continue;
            }
            const std::string origin =
                std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port);
            EsclAnnouncement announcement;
            announcement.type = secure ? kEsclTlsServiceType : kEsclServiceType;
            announcement.serviceName = device.serviceName();
            announcement.port = port;
            // The base path must not be empty, since substr(1) throws on an empty string;
            // "/eSCL/2" becomes "eSCL/2". The admin page is the root of a device's own port, but
            // on the shared port it is the base path with a slash, as in "/eSCL/2/". The list is a
            // vector, so the values keep this order.
            announcement.txt = {{"txtvers", "1"},
                                {"rs", base.substr(1)},
                                {"ty", device.title},
                                {"mfg", scanning::deviceMaker(source)},
                                {"mdl", scanning::deviceModel(source)},
                                {"uuid", device.uuid},
                                {"vers", "2.63"},
                                {"pdl", joined(formats)},
                                {"cs", joined(colours)},
                                {"is", joined(inputs)},
                                {"duplex", source.duplex ? "T" : "F"},
                                {"adminurl", origin + (device.port != 0 ? "/" : base + "/")},
                                {"representation", origin + base + "/ScannerIcon"},
                                // Where the scanner stands, as the settings say.
                                {"note", device.location}};
            announcements.push_back(std::move(announcement));
        }
    }
    return announcements;
}

}  // namespace norvane::server::escl
