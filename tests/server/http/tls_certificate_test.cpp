/*
 * Exercises ownCertificate, which makes a certificate and key in a folder or keeps the pair found
 * there, together with tlsServerContext, which loads a pair or throws TlsError. The tests let
 * ownCertificate make a pair, alter files on disk, and compare certificate bytes to tell a kept
 * pair from a new one. Steps inside a test build on the files the step before left, so their order
 * matters.
 */
#include "server/http/tls_certificate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace norvane::server::http {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so two equal reads prove something only once
// one of them is known to hold text.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TlsCertificateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart. Tests within one process
        // share the name, so leftovers are removed first.
        folder_ = fs::temp_directory_path() / ("norvane-tls-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(TlsCertificateTest, MadeOnceWithAPrivateKeyAndReusedWhileValid) {
    const TlsFiles files = ownCertificate(folder_, "scanhost");
    const std::string certificate = readFile(files.certificate);
    EXPECT_NE(certificate.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
    // perms::all covers the nine read, write and execute bits, so this demands exactly 0600: a
    // single group or other bit fails it.
    EXPECT_EQ(fs::status(files.key).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NO_THROW(tlsServerContext(files));
    EXPECT_EQ(readFile(ownCertificate(folder_, "scanhost").certificate), certificate);
    // What a client checks the name against, and a validity Apple's clients accept.
    const std::string text =
        std::system(("openssl x509 -noout -text -in '" + files.certificate.string() + "' > '" +
                     (folder_ / "text").string() + "'")
                        .c_str()) == 0
            ? readFile(folder_ / "text")
            : "";
    // When openssl fails, text is empty and all four parts are reported missing, so the check is
    // never skipped silently.
    for (const char* part : {"CN = scanhost", "DNS:scanhost, DNS:scanhost.local, DNS:localhost",
                             "IP Address:127.0.0.1", "TLS Web Server Authentication"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

// A certificate about to expire, one that is not a certificate, and one whose key is another's
// are each made anew.
TEST_F(TlsCertificateTest, MadeAnewWhenExpiringUnreadableOrNotMatchingItsKey) {
    const TlsFiles files = ownCertificate(folder_, "scanhost");
    const std::string first = readFile(files.certificate);
    // The PEM marker is looked for because the garbage written below also differs from the first
    // certificate. Loading the context matters because a kept certificate with a foreign key would
    // fail there. A call that succeeds leaves a usable pair at the same paths, from which the next
    // case starts.
    const auto madeAnew = [&] {
        const std::string now = readFile(ownCertificate(folder_, "scanhost").certificate);
        EXPECT_NO_THROW(tlsServerContext(files));
        return now != first && now.find("-----BEGIN CERTIFICATE-----") != std::string::npos;
    };
    ASSERT_EQ(
        std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=x "
                     "-keyout '" +
                     files.key.string() + "' -out '" + files.certificate.string() + "' 2>/dev/null")
                        .c_str()),
        0);
    EXPECT_TRUE(madeAnew()) << "a day or less left";
    std::ofstream(files.certificate) << "not a certificate";
    EXPECT_TRUE(madeAnew());
    fs::create_directories(folder_ / "other");
    const TlsFiles other = ownCertificate(folder_ / "other", "other");
    // The planted key is sound in itself but belongs to another certificate. Without
    // overwrite_existing the copy would throw, since files.key exists.
    fs::copy_file(other.key, files.key, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(madeAnew()) << "a key that does not match";
}

TEST_F(TlsCertificateTest, AdministratorsFilesThatCannotBeUsedAreRefusedWithTheReason) {
    const TlsFiles own = ownCertificate(folder_, "scanhost");
    fs::create_directories(folder_ / "other");
    const TlsFiles other = ownCertificate(folder_ / "other", "other");
    const struct {
        TlsFiles files;
        const char* reason;
    } cases[] = {
        {{folder_ / "missing.pem", own.key}, "Cannot read the TLS certificate"},
        {{own.certificate, folder_ / "missing.pem"}, "Cannot read the TLS key"},
        {{own.certificate, other.key}, "mismatch"},
    };
    for (const auto& c : cases) {
        try {
            tlsServerContext(c.files);
            // Reached only when nothing was thrown; an exception of another type passes the
            // handler and fails the test too.
            ADD_FAILURE() << c.reason;
        } catch (const TlsError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

// What stands at a file's name is read only when it is a regular file: opening a FIFO there used
// to hold the start for good. The server's own key that others may read is made private again,
// and the administrator's that every user may read is used and said to be so.
TEST_F(TlsCertificateTest, OnlyRegularFilesAreReadAndTheOwnKeyIsKeptPrivate) {
    std::vector<std::string> notices;
    const TlsNotice notice = [&](const std::string& text) { notices.push_back(text); };
    const TlsFiles files = ownCertificate(folder_, "scanhost");
    const std::string first = readFile(files.certificate);
    // The mode goes from 0600 to 0644, and the next call must restore it while keeping the
    // certificate.
    fs::permissions(files.key, fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::add);
    EXPECT_EQ(readFile(ownCertificate(folder_, "scanhost", notice).certificate), first);
    EXPECT_EQ(fs::status(files.key).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_NE(notices[0].find("readable by the server's user only"), std::string::npos);

    // mkfifo fails on a name that exists, so the key has to go first.
    fs::remove(files.key);
    ASSERT_EQ(::mkfifo(files.key.c_str(), 0600), 0);
    const TlsFiles remade = ownCertificate(folder_, "scanhost");
    EXPECT_TRUE(fs::is_regular_file(remade.key));
    EXPECT_NE(readFile(remade.certificate), first);
    EXPECT_NO_THROW(tlsServerContext(remade));

    const fs::path fifo = folder_ / "fifo.pem";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The FIFO stands in for the certificate, then for the key, so both reads are covered.
    for (const TlsFiles& planted :
         {TlsFiles{fifo, remade.key}, TlsFiles{remade.certificate, fifo}}) {
        try {
            tlsServerContext(planted);
            ADD_FAILURE() << "a FIFO was taken";
        } catch (const TlsError& error) {
            EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos)
                << error.what();
        }
    }
    const fs::path shared = folder_ / "shared-key.pem";
    fs::copy_file(remade.key, shared);
    // The copy takes over the mode 0600, which becomes 0604 here.
    fs::permissions(shared, fs::perms::others_read, fs::perm_options::add);
    // Drops the notice about the own key, so the count below belongs to the next call alone.
    notices.clear();
    EXPECT_NO_THROW(tlsServerContext({remade.certificate, shared}, notice));
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_NE(notices[0].find("can be read by every user"), std::string::npos) << notices[0];
}

}  // namespace
}  // namespace norvane::server::http
