/*
 * Builds the identifier from the two strings alone, by hashing a fixed name space and a URL made
 * of them, so equal input gives equal text and no state is kept.
 */
#include "server/scanning/device_uuid.h"

#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <cstdio>

namespace norvane::server::scanning {

namespace {

// RFC 4122's name space for URLs; the name is "escl://<host>/<device>".
constexpr std::array<std::uint8_t, 16> kUrlNamespace{
    0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

}  // namespace

std::string deviceUuid(const std::string& deviceName, const std::string& host) {
    const std::string name = "escl://" + host + "/" + deviceName;
    std::string input(kUrlNamespace.begin(), kUrlNamespace.end());
    input += name;
    std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
    // The high four bits become the version, 5, and the low four stay the hash's: 0xa7 turns into
    // 0x57.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x50);
    // The top two bits become binary 10, the RFC's variant: 0xff turns into 0xbf.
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

}  // namespace norvane::server::scanning
