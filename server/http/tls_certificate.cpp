/*
 * Provides the TLS certificate and key, and the server context that uses them. ownCertificate
 * keeps the pair in a folder while stillGood accepts it and otherwise has make write a new
 * self-signed one; tlsServerContext loads a pair of files, whether made here or not. Both read
 * through readPemFile, which bounds the size and refuses anything but a regular file. Failures to
 * make or load a pair are thrown as TlsError, while a stored pair that cannot be used merely leads
 * to a new one.
 */
#include "server/http/tls_certificate.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/ssl/context.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "common/private_file.h"

namespace norvane::server::http {

namespace {

constexpr long kValidDays = 398;
constexpr long kRenewBeforeSeconds = 24 * 60 * 60;
constexpr int kKeyBits = 2048;

// A PEM file of a certificate chain or a key is a few kilobytes; this is far beyond.
constexpr off_t kLargestPemFile = 1024 * 1024;

// One deleter for all the OpenSSL types here; the overload picks the matching free function.
struct Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Certificate = std::unique_ptr<X509, Free>;
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Memory = std::unique_ptr<BIO, Free>;

std::string openSslReason() {
    // ERR_get_error takes the oldest entry off the queue, so entries left by an earlier failure
    // would be reported instead. A longer text is cut to fit and still ends in a null.
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return text;
}

// A PEM file's text and what it is on disk. A key's text is wiped when it goes.
struct PemFile {
    PemFile() = default;
    // Declared because the destructor suppresses the implicit move, which returning the file in an
    // optional needs. Copies are forbidden so that a key's text has one owner.
    PemFile(PemFile&&) = default;
    PemFile(const PemFile&) = delete;
    PemFile& operator=(const PemFile&) = delete;
    // Unlike a plain memset before destruction, OPENSSL_cleanse is not optimised away.
    ~PemFile() { OPENSSL_cleanse(text.data(), text.size()); }

    std::string text;
    struct stat status {};
};

// Reads `path` whole when it is a regular file of a PEM file's size. Opened without blocking, so
// that a FIFO or a device planted at the name holds nothing up; then only a regular file is read.
// Sets `error` to the reason otherwise.
std::optional<PemFile> readPemFile(const std::filesystem::path& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    PemFile file;
    // Asks about the open descriptor, not the path, so that the file checked is the one read even
    // if the name is replaced in between.
    const bool regular = ::fstat(fd, &file.status) == 0 && S_ISREG(file.status.st_mode);
    if (!regular || file.status.st_size > kLargestPemFile) {
        ::close(fd);
        error = regular ? "too large for a PEM file" : "not a regular file";
        return std::nullopt;
    }
    char chunk[4096];
    ssize_t got = 0;
    // The size is checked again because the file may grow after fstat. The text ends at most one
    // chunk, 4096 bytes, beyond the limit.
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0 &&
           file.text.size() <= static_cast<std::size_t>(kLargestPemFile)) {
        file.text.append(chunk, static_cast<std::size_t>(got));
    }
    // Saved before close, which may change errno.
    const int readError = got < 0 ? errno : 0;
    ::close(fd);
    if (readError != 0) {
        error = std::strerror(readError);
        return std::nullopt;
    }
    return file;
}

// The BIO reads the string's own memory without copying, so the text must outlive it. Texts from
// readPemFile are small enough for the int.
Memory memoryOf(const std::string& text) {
    return Memory(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

bool readableByOthers(const struct stat& status) {
    // Any permission for group or others counts, not reading alone: 0640 gives true, 0600 gives
    // false.
    return (status.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

// The server's own key that others may read is made its own alone again: false when it cannot
// be (another user's file), and the key is then made anew.
bool keptPrivate(const TlsFiles& files, const struct stat& status, const TlsNotice& notice) {
    if (!readableByOthers(status)) {
        return true;
    }
    // The owner is checked first, because root could change the mode of another user's file and
    // that user would still own it.
    if (status.st_uid != ::geteuid() || ::chmod(files.key.c_str(), S_IRUSR | S_IWUSR) != 0) {
        return false;
    }
    if (notice) {
        notice("The TLS key " + files.key.string() +
               " could be read by other users; it is now readable by the server's user only");
    }
    return true;
}

// Whether the files hold a certificate that matches its key and is valid for a day more.
bool stillGood(const TlsFiles& files, const TlsNotice& notice) {
    // The reasons are dropped: whatever is wrong with the files, the answer is a new pair.
    std::string ignored;
    const std::optional<PemFile> certificateFile = readPemFile(files.certificate, ignored);
    const std::optional<PemFile> keyFile = readPemFile(files.key, ignored);
    if (!certificateFile || !keyFile || !keptPrivate(files, keyFile->status, notice)) {
        return false;
    }
    const Memory certificateText = memoryOf(certificateFile->text);
    const Memory keyText = memoryOf(keyFile->text);
    Certificate certificate(PEM_read_bio_X509(certificateText.get(), nullptr, nullptr, nullptr));
    Key key(PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr));
    if (!certificate || !key || X509_check_private_key(certificate.get(), key.get()) != 1) {
        // Clears the queue so that openSslReason does not later report this failure as the cause
        // of another.
        ERR_clear_error();
        return false;
    }
    std::time_t soon = std::time(nullptr) + kRenewBeforeSeconds;
    // With 20 hours left the certificate expires before `soon` and is replaced; with 30 it is
    // kept. A time that cannot be read gives 0 and counts as not good.
    return X509_cmp_time(X509_get0_notAfter(certificate.get()), &soon) > 0;
}

void addExtension(X509* certificate, int id, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is given as issuer and subject because it signs itself. The "hash" value of
    // the subject key identifier is computed from its public key, which must therefore be set
    // before.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Free> extension(
        X509V3_EXT_conf_nid(nullptr, &context, id, value.c_str()));
    // X509_add_ext adds a copy, at the end for -1, so the extension made here is still freed by
    // its owner.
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
    // The field counts from zero: 2 means X.509 version 3, the one that has extensions.
    X509_set_version(certificate.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;  // a positive number
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    // An hour back, for clients whose clock is a little behind.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60 * 60);
    // Counted from now, not from the start an hour back: 398 days are 34,387,200 seconds.
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidDays * 24 * 60 * 60);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // X.509 allows a common name at most 64 characters.
    const std::string commonName = host.substr(0, 64);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Norvane"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    // Issuer and subject are the same name, as a self-signed certificate requires.
    X509_set_issuer_name(certificate.get(), name);
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(certificate.get(), NID_ext_key_usage, "serverAuth");
    addExtension(certificate.get(), NID_subject_key_identifier, "hash");
    // Clients check the name they connected to against this list. For host "scanner" it holds
    // scanner, scanner.local, localhost and the two loopback addresses.
    addExtension(
        certificate.get(), NID_subject_alt_name,
        "DNS:" + commonName + ",DNS:" + commonName + ".local,DNS:localhost,IP:127.0.0.1,IP:::1");
    // Comes last because the signature covers everything set above. The result is the signature's
    // length, 0 on failure.
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) {
        throw TlsError("Cannot sign the TLS certificate: " + openSslReason());
    }
    try {
        // The key first: a certificate is never left without its key.
        UniqueFile keyFile = createPrivateFile(files.key);
        UniqueFile certificateFile = createPrivateFile(files.certificate);
        // The key is written without a passphrase, so that it can be loaded with nobody there to
        // type one. The flushes matter because a full disk may show only when buffered data is
        // written out.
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

TlsFiles ownCertificate(const std::filesystem::path& folder, const std::string& host,
                        const TlsNotice& notice) {
    const TlsFiles files{folder / "tls-certificate.pem", folder / "tls-key.pem"};
    if (!stillGood(files, notice)) {
        // Certificate and key are replaced together, since a new one of either would not match the
        // old other.
        make(files, host.empty() ? std::string("localhost") : host);
    }
    return files;
}

std::shared_ptr<boost::asio::ssl::context> tlsServerContext(const TlsFiles& files,
                                                            const TlsNotice& notice) {
    namespace ssl = boost::asio::ssl;
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    // tls_server by itself negotiates the version; this sets the lowest one accepted.
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_compression |
                         ssl::context::single_dh_use);
    std::string reason;
    const std::optional<PemFile> certificate = readPemFile(files.certificate, reason);
    if (!certificate) {
        throw TlsError("Cannot read the TLS certificate " + files.certificate.string() + ": " +
                       reason);
    }
    const std::optional<PemFile> key = readPemFile(files.key, reason);
    if (!key) {
        throw TlsError("Cannot read the TLS key " + files.key.string() + ": " + reason);
    }
    // Unlike keptPrivate, this only tells and leaves the mode alone. It looks at reading by
    // others, so a key shared with a group (0640) passes without notice.
    if ((key->status.st_mode & S_IROTH) != 0 && notice) {
        notice("The TLS key " + files.key.string() +
               " can be read by every user of this computer: make it readable by the server only");
    }
    boost::system::error_code error;
    // The server's own certificate must come first in the file, followed by any intermediate ones.
    context->use_certificate_chain(boost::asio::buffer(certificate->text), error);
    if (error) {
        throw TlsError("Cannot read the TLS certificate " + files.certificate.string() + ": " +
                       error.message());
    }
    context->use_private_key(boost::asio::buffer(key->text), ssl::context::pem, error);
    if (error) {
        throw TlsError("Cannot read the TLS key " + files.key.string() + ": " + error.message());
    }
    // Needs both parts loaded. A mismatch is reported here rather than at a client's first
    // handshake.
    if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
        throw TlsError("The TLS key " + files.key.string() + " does not match the certificate " +
                       files.certificate.string());
    }
    // The context keeps its own parsed key, so the PEM text can be wiped as `key` goes out of
    // scope.
    return context;
}

}  // namespace norvane::server::http
