/*
 * Keeps a self-signed certificate and its key in a folder and loads such a pair into a TLS server
 * context. ownCertificate reuses the files while stillGood accepts them and otherwise has make
 * write a new pair; tlsServerContext then reads the paths it returns. Failures to make, write or
 * load a pair are thrown as TlsError, while a pair that cannot be read back by stillGood merely
 * leads to a new one.
 */
#include "server/http/tls_certificate.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/ssl/context.hpp>
#include <cstdio>
#include <ctime>

#include "common/private_file.h"

namespace norvane::server::http {

namespace {

constexpr long kValidDays = 398;
constexpr long kRenewBeforeSeconds = 24 * 60 * 60;
constexpr int kKeyBits = 2048;

// One deleter for every handle here; unique_ptr does not call it on null.
struct Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Certificate = std::unique_ptr<X509, Free>;
using Key = std::unique_ptr<EVP_PKEY, Free>;

std::string openSslReason() {
    char text[256] = {};
    // ERR_get_error removes the oldest entry from this thread's queue, so a second call would
    // report a different error.
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return text;
}

// Whether the files hold a certificate that matches its key and is valid for a day more.
bool stillGood(const TlsFiles& files) {
    std::unique_ptr<std::FILE, Free> certificateFile(std::fopen(files.certificate.c_str(), "rb"));
    std::unique_ptr<std::FILE, Free> keyFile(std::fopen(files.key.c_str(), "rb"));
    if (!certificateFile || !keyFile) {
        return false;
    }
    Certificate certificate(PEM_read_X509(certificateFile.get(), nullptr, nullptr, nullptr));
    Key key(PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr));
    if (!certificate || !key || X509_check_private_key(certificate.get(), key.get()) != 1) {
        // Errors left in the queue would turn up as the reason for some later, unrelated failure.
        ERR_clear_error();
        return false;
    }
    std::time_t soon = std::time(nullptr) + kRenewBeforeSeconds;
    // The result is positive only when the end lies after `soon`; an unreadable time gives 0 and
    // counts as not good. A certificate with 12 hours left is thus replaced, one with 48 hours
    // left is kept.
    return X509_cmp_time(X509_get0_notAfter(certificate.get()), &soon) > 0;
}

void addExtension(X509* certificate, int id, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is given as both issuer and subject because it signs itself. The "hash" key
    // identifier is computed from the subject's public key, so that key must be set before
    // extensions are added.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Free> extension(
        X509V3_EXT_conf_nid(nullptr, &context, id, value.c_str()));
    if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1) {
        throw TlsError("Cannot make the TLS certificate: " + openSslReason());
    }
}

void make(const TlsFiles& files, const std::string& host) {
    Key key(EVP_RSA_gen(kKeyBits));
    Certificate certificate(X509_new());
    if (!key || !certificate) {
        throw TlsError("Cannot make the TLS key: " + openSslReason());
    }
    // Versions count from zero, so 2 means X.509 v3, the one that allows extensions.
    X509_set_version(certificate.get(), 2);
    // A new random serial tells a renewed certificate from the one it replaces, as both carry the
    // same issuer name.
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;  // a positive number
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    // An hour back, for clients whose clock is a little behind.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60 * 60);
    // Counted from now, not from the start set above: 398 days are 34,387,200 seconds, and the
    // whole span is an hour longer. ownCertificate replaces the pair once less than a day of it is
    // left.
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidDays * 24 * 60 * 60);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // X.509 allows a common name 64 characters at most.
    const std::string commonName = host.substr(0, 64);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Norvane"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(certificate.get(), name);
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(certificate.get(), NID_ext_key_usage, "serverAuth");
    addExtension(certificate.get(), NID_subject_key_identifier, "hash");
    // Clients compare the host they asked for with these names rather than with the common name. A
    // host "scanner" is covered as "scanner" and "scanner.local", besides the local machine's own
    // names.
    addExtension(
        certificate.get(), NID_subject_alt_name,
        "DNS:" + commonName + ",DNS:" + commonName + ".local,DNS:localhost,IP:127.0.0.1,IP:::1");
    // The signature covers all that was set above, so any later change to the certificate would
    // make it invalid.
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) {
        throw TlsError("Cannot sign the TLS certificate: " + openSslReason());
    }
    try {
        // The key first: a certificate is never left without its key.
        UniqueFile keyFile = createPrivateFile(files.key);
        UniqueFile certificateFile = createPrivateFile(files.certificate);
        // The writes are buffered, so a full disk may show only at the flush; that is why its
        // result counts too.
        if (PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
                1 ||
            PEM_write_X509(certificateFile.get(), certificate.get()) != 1 ||
            std::fflush(keyFile.get()) != 0 || std::fflush(certificateFile.get()) != 0) {
            throw TlsError("write failed");
        }
    } catch (const std::exception& error) {
        throw TlsError("Cannot write the TLS certificate to " + files.certificate.string() + ": " +
                       error.what());
    }
}

}  // namespace

TlsFiles ownCertificate(const std::filesystem::path& folder, const std::string& host) {
    const TlsFiles files{folder / "tls-certificate.pem", folder / "tls-key.pem"};
    // Reusing a good pair lets clients that accepted the certificate meet the same one after a
    // restart. The expiry is looked at only during this call. An empty host would leave the
    // certificate without a usable name, hence "localhost".
    if (!stillGood(files)) {
        make(files, host.empty() ? std::string("localhost") : host);
    }
    return files;
}

std::shared_ptr<boost::asio::ssl::context> tlsServerContext(const TlsFiles& files) {
    namespace ssl = boost::asio::ssl;
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_compression |
                         ssl::context::single_dh_use);
    boost::system::error_code error;
    // The file may hold intermediate certificates after the server's own. The overloads with an
    // error code let the exception name the file concerned.
    context->use_certificate_chain_file(files.certificate.string(), error);
    if (error) {
        throw TlsError("Cannot read the TLS certificate " + files.certificate.string() + ": " +
                       error.message());
    }
    context->use_private_key_file(files.key.string(), ssl::context::pem, error);
    if (error) {
        throw TlsError("Cannot read the TLS key " + files.key.string() + ": " + error.message());
    }
    if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
        throw TlsError("The TLS key " + files.key.string() + " does not match the certificate " +
                       files.certificate.string());
    }
    return context;
}

}  // namespace norvane::server::http
