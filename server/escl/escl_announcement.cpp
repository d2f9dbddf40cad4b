/*
 * Derives stable device UUIDs and turns the list of offered devices into DNS-SD announcements.
 * Each device gives a plain HTTP entry and, with TLS, a second one right after it that differs in
 * service type and URL scheme. Nothing is kept between calls, so the same arguments give equal
 * announcements in the same order.
 */
#include "server/escl/escl_announcement.h"

#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <cstdio>

#include "server/escl/device_title.h"
#include "server/scanner/scanner_access.h"

namespace norvane::server::escl {

namespace {

// RFC 4122's name space for URLs; the name is "escl://<host>/<device>".
constexpr std::array<std::uint8_t, 16> kUrlNamespace{
    0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

// The comma goes in only once there is text before it: "platen" and "adf" give "platen,adf", and
// an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : ",") + part;
    }
    return text;
}

}  // namespace

// Hashes the 16 raw name space bytes followed by the name and keeps the first 16 of SHA-1's 20
// bytes. Changing the name's form, the host or the device name changes the UUID, and clients would
// then see a new scanner.
std::string deviceUuid(const std::string& deviceName, const std::string& host) {
    const std::string name = "escl://" + host + "/" + deviceName;
    std::string input(kUrlNamespace.begin(), kUrlNamespace.end());
    input += name;
    std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
    // The high half of byte 6 carries the version, 5: 0xab becomes 0x5b.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x50);
    // The top two bits of byte 8 are the variant and must read 10: 0xff becomes 0xbf.
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80);
    // 32 hex digits, 4 hyphens and the closing null.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", digest[0],
                  digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7],
                  digest[8], digest[9], digest[10], digest[11], digest[12], digest[13], digest[14],
                  digest[15]);
    return text;
}

std::vector<EsclAnnouncement> esclAnnouncements(const std::vector<EsclDevice>& devices,
                                                std::uint16_t basePort, const std::string& host,
                                                bool tls) {
    std::vector<EsclAnnouncement> announcements;
    for (const EsclDevice& device : devices) {
        const SourceDescription& source = device.description;
        std::vector<std::string> colours;
        for (const std::int32_t pixelType : source.pixelTypes) {
            // A pixel type that is neither colour nor gray is announced as binary.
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
        std::vector<std::string> formats(std::begin(kDocumentFormats), std::end(kDocumentFormats));
        const std::uint16_t port = device.port != 0 ? device.port : basePort;
        // Port and path are chosen by the same test, since a device on its own port sits at
        // "/eSCL" whatever its basePath says. The path must start with a slash: the rs value drops
        // the first character ("/eSCL/2" becomes "eSCL/2"), and substr would throw on an empty
        // path.
        const std::string base = device.port != 0 ? std::string("/eSCL") : device.basePath;
        for (const bool secure : {false, true}) {
            if (secure && !tls) {
                continue;
            }
            const std::string origin =
                std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port);
            EsclAnnouncement announcement;
            announcement.type = secure ? kEsclTlsServiceType : kEsclServiceType;
            announcement.serviceName = "Norvane " + device.title;
            announcement.port = port;
            // Without its own port, a device at "/eSCL/2" gets an adminurl ending in "/eSCL/2/";
            // with one, the page is at the root of that port.
            announcement.txt = {{"txtvers", "1"},
                                {"rs", base.substr(1)},
                                {"ty", device.title},
                                {"mfg", deviceMaker(source)},
                                {"mdl", deviceModel(source)},
                                {"uuid", device.uuid},
                                {"vers", "2.63"},
                                {"pdl", joined(formats)},
                                {"cs", joined(colours)},
                                {"is", joined(inputs)},
                                {"duplex", source.duplex ? "T" : "F"},
                                {"adminurl", origin + (device.port != 0 ? "/" : base + "/")},
                                {"representation", origin + base + "/ScannerIcon"},
                                // Where the scanner stands, which the server does not know.
                                {"note", ""}};
            announcements.push_back(std::move(announcement));
        }
    }
    return announcements;
}

}  // namespace norvane::server::escl
