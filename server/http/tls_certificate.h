#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace boost::asio::ssl {
class context;
}  // namespace boost::asio::ssl

namespace norvane::server::http {

struct TlsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A certificate and its private key, each a PEM file.
struct TlsFiles {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// Told what was found wrong with a key and done about it, in a sentence.
using TlsNotice = std::function<void(const std::string&)>;

// The server's own certificate in `folder` ("tls-certificate.pem" and "tls-key.pem", the key
// readable by the server's user only): made on first use, self-signed for `host` (and
// `host`.local, localhost, 127.0.0.1 and ::1), and reused until it has less than a day left (or
// does not match its key, or cannot be read, or is no regular file), then made anew. Valid for
// 398 days, the longest that Apple's clients accept. A key that others may read is made private
// again, and `notice` told so. Throws TlsError.
TlsFiles ownCertificate(const std::filesystem::path& folder, const std::string& host,
                        const TlsNotice& notice = {});

// A server context offering TLS 1.2 and 1.3 only, with this certificate (its chain may follow it
// in the file) and key. Each file is read only when it is a regular file (a link to one is fine),
// without waiting on a FIFO or a device; `notice` is told of a key that every user may read.
// Throws TlsError with the reason, such as a key that does not match.
std::shared_ptr<boost::asio::ssl::context> tlsServerContext(const TlsFiles& files,
                                                            const TlsNotice& notice = {});

}  // namespace norvane::server::http
