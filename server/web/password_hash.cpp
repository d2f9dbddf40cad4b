#include "server/web/password_hash.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace norvane::server::web {

namespace {

constexpr std::string_view kYescrypt = "$y$";
// Longer passwords are cut by no method, but hashing one costs time only: a bound keeps a peer
// from sending megabytes to be hashed.
constexpr std::size_t kLongestPassword = 1024;

// crypt_rn's working memory, cleared before each use as libcrypt asks.
std::unique_ptr<crypt_data> freshCryptData() {
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    return data;
}

}  // namespace

std::string hashPassword(std::string_view password) {
    if (password.size() > kLongestPassword) {
        throw std::runtime_error("the password is longer than " + std::to_string(kLongestPassword) +
                                 " bytes");
    }
    char setting[CRYPT_GENSALT_OUTPUT_SIZE] = {};
    // No random bytes given: libcrypt takes them from the system's generator.
    if (crypt_gensalt_rn(kYescrypt.data(), 0, nullptr, 0, setting, sizeof setting) == nullptr) {
        throw std::runtime_error("no salt for the password's hash");
    }
    const std::string text(password);
    const auto data = freshCryptData();
    const char* hash = crypt_rn(text.c_str(), setting, data.get(), sizeof(crypt_data));
    if (hash == nullptr || hash[0] == '*') {
        throw std::runtime_error("the password could not be hashed");
    }
    return hash;
}

bool passwordMatches(std::string_view password, const std::string& hash) {
    if (!isPasswordHash(hash) || password.size() > kLongestPassword) {
        return false;
    }
    const std::string text(password);
    const auto data = freshCryptData();
    const char* made = crypt_rn(text.c_str(), hash.c_str(), data.get(), sizeof(crypt_data));
    // Compared in a time that tells nothing of where they differ.
    return made != nullptr && std::strlen(made) == hash.size() &&
           CRYPTO_memcmp(made, hash.data(), hash.size()) == 0;
}

bool isPasswordHash(std::string_view text) {
    if (!text.starts_with(kYescrypt) || text.size() >= CRYPT_OUTPUT_SIZE ||
        !std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '/' || c == '$';
        })) {
        return false;
    }
    // A whole hash: the setting, its salt and the hash after the last '$'.
    const std::string whole(text);
    return crypt_checksalt(whole.c_str()) == CRYPT_SALT_OK &&
           std::count(text.begin(), text.end(), '$') == 4 && !text.ends_with('$');
}

}  // namespace norvane::server::web
