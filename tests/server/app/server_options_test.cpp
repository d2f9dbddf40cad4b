/*
 * Checks how the server's options are built from command-line arguments and from a settings file.
 * parseServerOptions takes arguments alone and loadServerOptions lays them over a file; both
 * return an empty optional and fill in an error text when they refuse something. Most checks run
 * through tables of arguments with the expected values or message. The tests of SettingsFileTest
 * write their settings to one temporary path, which is removed after each test. One further test
 * holds the options a file may set against the documented table of keys.
 */
#include "server/app/server_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "server/settings/settings_keys.h"
#include "server/web/password_hash.h"

namespace norvane::server {
namespace {

// The last two columns count only for valid rows. 65536 is one more than a 16-bit port can hold,
// "12ab" must not be read as 12, and 0 is a port like any other here.
TEST(ServerOptionsTest, ReadsHeadlessAndPort) {
    struct Case {
        std::vector<std::string> arguments;
        bool valid;
        bool headless;
        std::uint16_t port;
    };
    const Case cases[] = {
        {{}, true, false, 8900},
        {{"--headless"}, true, true, 8900},
        {{"--port", "9001", "--headless"}, true, true, 9001},
        {{"--port=0"}, true, false, 0},
        {{"--port"}, false, false, 0},
        {{"--port", "65536"}, false, false, 0},
        {{"--port", "12ab"}, false, false, 0},
        {{"--verbose"}, false, false, 0},
    };
    for (const auto& testCase : cases) {
        std::string error;
        const auto options = parseServerOptions(testCase.arguments, error);
        // Fatal, because a row with the wrong outcome would make the checks below compare the
        // wrong things.
        ASSERT_EQ(options.has_value(), testCase.valid)
            << ::testing::PrintToString(testCase.arguments);
        if (options) {
            EXPECT_EQ(options->headless, testCase.headless);
            EXPECT_EQ(options->port, testCase.port);
        } else {
            // A refusal must always say why.
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(ServerOptionsTest, AllowListIsCheckedWhenRead) {
    std::string error;
    // Three states are kept apart: no option leaves the value unset, "--allow=" sets it to an
    // empty text, and a list is kept as it was written.
    EXPECT_FALSE(parseServerOptions({}, error)->allowedClients.has_value());
    EXPECT_EQ(parseServerOptions({"--allow", "10.0.0.0/8,::1"}, error)->allowedClients,
              "10.0.0.0/8,::1");
    EXPECT_EQ(parseServerOptions({"--allow="}, error)->allowedClients, "");
    EXPECT_FALSE(parseServerOptions({"--allow", "scanroom"}, error).has_value());
    // The message has to name the entry that was refused.
    EXPECT_NE(error.find("scanroom"), std::string::npos);
}

// Addresses come from repeated options and from lists split at commas or blanks, in the order
// given, and are written back in short form: 0:0:0:0:0:0:0:1 becomes ::1. One bad entry refuses
// the whole list, and the message names that entry alone. A list of separators only is an error,
// unlike leaving the option out, which means every address.
TEST(ServerOptionsTest, ListenAddressesAreCollectedAndChecked) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> addresses;
        const char* error;  // empty: valid
    };
    const Case cases[] = {
        // Without the option: every address.
        {{}, {}, ""},
        {{"--listen", "127.0.0.1"}, {"127.0.0.1"}, ""},
        // Repeated, lists with commas and blanks, IPv6 in its usual written form.
        {{"--listen", "192.168.1.10", "--listen=::1"}, {"192.168.1.10", "::1"}, ""},
        {{"--listen", "10.0.0.1, 0:0:0:0:0:0:0:1 fe80::1%lo"},
         {"10.0.0.1", "::1", "fe80::1%lo"},
         ""},
        {{"--listen", "0.0.0.0", "--listen", "::"}, {"0.0.0.0", "::"}, ""},
        // A host name, a network, a port, a mistyped address: named in the message.
        {{"--listen", "scanhost"}, {}, "Not an IPv4 or IPv6 address to listen on: scanhost"},
        {{"--listen", "127.0.0.1, 10.0.0.0/8"},
         {},
         "Not an IPv4 or IPv6 address to listen on: 10.0.0.0/8"},
        {{"--listen", "127.0.0.1:8900"},
         {},
         "Not an IPv4 or IPv6 address to listen on: 127.0.0.1:8900"},
        {{"--listen", "192.168.1.300"},
         {},
         "Not an IPv4 or IPv6 address to listen on: 192.168.1.300"},
        {{"--listen", " , "}, {}, "--listen needs an address"},
        {{"--listen"}, {}, "--listen needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        std::string error;
        const auto options = parseServerOptions(c.arguments, error);
        // Compared in full, not searched, so a valid row must also leave the error empty.
        EXPECT_EQ(error, c.error);
        if (options) {
            EXPECT_EQ(options->listenAddresses, c.addresses);
        }
    }
}

TEST(ServerOptionsTest, EsclPortIsOnByDefaultAndZeroTurnsItOff) {
    std::string error;
    EXPECT_EQ(parseServerOptions({}, error)->esclPort, 8910);
    EXPECT_EQ(parseServerOptions({"--escl-port", "9100"}, error)->esclPort, 9100);
    // Zero is a valid value here and means off, so only a number beyond the range of ports, such
    // as 70000, is refused.
    EXPECT_EQ(parseServerOptions({"--escl-port=0"}, error)->esclPort, 0);
    EXPECT_FALSE(parseServerOptions({"--escl-port", "70000"}, error).has_value());
    EXPECT_NE(error.find("70000"), std::string::npos);
}

TEST(ServerOptionsTest, EsclJobTimeoutIsFarBelowAMinuteUnlessSet) {
    std::string error;
    EXPECT_EQ(parseServerOptions({}, error)->limits.esclJobTimeout, std::chrono::seconds(10));
    // Fractions of a second are taken: 2.5 becomes 2500 milliseconds. Zero is refused, unlike for
    // the port above.
    EXPECT_EQ(parseServerOptions({"--escl-job-timeout", "2.5"}, error)->limits.esclJobTimeout,
              std::chrono::milliseconds(2500));
    EXPECT_FALSE(parseServerOptions({"--escl-job-timeout", "0"}, error).has_value());
    EXPECT_NE(error.find("--escl-job-timeout"), std::string::npos);
}

TEST(ServerOptionsTest, AnnouncesUnlessToldNot) {
    std::string error;
    EXPECT_TRUE(parseServerOptions({"--headless"}, error)->announce);
    EXPECT_FALSE(parseServerOptions({"--no-announce", "--headless"}, error)->announce);
    // A switch takes no value, so even "=1" is an error rather than another way to turn it on.
    EXPECT_FALSE(parseServerOptions({"--no-announce=1"}, error).has_value());
}

// The certificate and its key are valid only as a pair, and either one alone gives the same
// message. An empty file name gets its own message, although the key is missing there too.
TEST(ServerOptionsTest, HttpsForEsclIsOnWithTheServersOwnCertificateUnlessSet) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;        // empty: valid
        bool tls;                 // when valid
        const char* certificate;  // when valid
    };
    const Case cases[] = {
        {{}, "", true, ""},
        {{"--no-escl-tls"}, "", false, ""},
        {{"--escl-tls-cert", "/etc/c.pem", "--escl-tls-key=/etc/k.pem"}, "", true, "/etc/c.pem"},
        {{"--escl-tls-cert", "/etc/c.pem"},
         "--escl-tls-cert and --escl-tls-key go together",
         false,
         ""},
        {{"--escl-tls-key", "/etc/k.pem"},
         "--escl-tls-cert and --escl-tls-key go together",
         false,
         ""},
        {{"--escl-tls-cert="}, "--escl-tls-cert needs a file name", false, ""},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto options = parseServerOptions(c.arguments, error);
        EXPECT_EQ(error, c.error) << ::testing::PrintToString(c.arguments);
        if (options) {
            EXPECT_EQ(options->esclTls, c.tls);
            EXPECT_EQ(options->esclTlsCertificate, c.certificate);
        }
    }
}

TEST(ServerOptionsTest, TracesOnlyWhenAsked) {
    std::string error;
    EXPECT_FALSE(parseServerOptions({"--headless"}, error)->trace);
    EXPECT_TRUE(parseServerOptions({"--headless", "--trace"}, error)->trace);
    EXPECT_FALSE(parseServerOptions({"--trace=1"}, error).has_value());
}

TEST(ServerOptionsTest, VersionAndLogSwitch) {
    std::string error;
    EXPECT_TRUE(parseServerOptions({"--version"}, error)->version);
    // Unset is not the same as 0: the optional lets a caller tell that no switch was given.
    EXPECT_FALSE(parseServerOptions({}, error)->logSwitch.has_value());
    EXPECT_EQ(parseServerOptions({"--log", "1"}, error)->logSwitch, 1);
    EXPECT_FALSE(parseServerOptions({"--log", "yes"}, error).has_value());
    EXPECT_NE(error.find("--log"), std::string::npos);
}

// The settings file takes the options the table of keys documents, and only those; the other
// keys at the top are the scanners' defaults.
TEST(ServerOptionsTest, TheFileTakesTheOptionsTheTableOfKeysLists) {
    // Builds the expected names from the table itself, so an option added to the parser or to the
    // table alone fails here. Sets are compared, so the order of either list does not matter.
    std::set<std::string> documented;
    for (const settings::SettingsKey& key : settings::settingsKeys()) {
        if (settings::standsIn(key.places, settings::Place::Top) &&
            key.form == settings::ValueForm::Option) {
            documented.emplace(key.name);
        }
    }
    const std::vector<std::string> taken = settingsFileOptions();
    EXPECT_EQ(std::set<std::string>(taken.begin(), taken.end()), documented);
}

// The process number in the path keeps test programs that run at the same time from writing over
// each other's file. Tests within one process share the path, one after another.
class SettingsFileTest : public ::testing::Test {
  protected:
    std::string write(const std::string& text) {
        // Opening truncates, so a second call in the same test replaces the first text. The
        // temporary stream closes at the end of the statement, and the text is on disk before the
        // path is returned.
        std::ofstream(path_) << text;
        return path_.string();
    }
    // Removing a file that was never written is no error, so a test need not call write.
    void TearDown() override { std::filesystem::remove(path_); }

    std::filesystem::path path_ = std::filesystem::temp_directory_path() /
                                  ("norvane-settings-test-" + std::to_string(::getpid()));
};

TEST_F(SettingsFileTest, FileSetsTheOptionsAndTheCommandLineWins) {
    const std::string file = write(
        "# The service's settings\n"
        "\n"
        "  allow = 10.0.0.5, 192.168.1.0/24 fd00::/8  \n"
        "port=9001\n"
        "no-announce\n"
        "searchable = yes\n"
        "page-timeout = 600\n");
    std::string error;
    // The second argument is the default file, left empty here because --config names the one to
    // read.
    const auto options = loadServerOptions({"--config", file, "--port", "9002"}, {}, error);
    ASSERT_TRUE(options.has_value()) << error;
    ASSERT_NE(options->scanners, nullptr);
    // "searchable" is no option of the server but a default for its scanners, so it arrives in the
    // scanners' settings.
    EXPECT_EQ(options->scanners->defaults().documents.searchable, true);
    // The blanks at both ends are gone, those inside the list are kept.
    EXPECT_EQ(options->allowedClients, "10.0.0.5, 192.168.1.0/24 fd00::/8");
    EXPECT_EQ(options->port, 9002);
    EXPECT_FALSE(options->announce);
    EXPECT_EQ(options->limits.pageWait, std::chrono::seconds(600));
    // The file is the only settings: the user settings' log switch is not consulted.
    EXPECT_EQ(options->logSwitch, 0);

    // The default file is read when present, and only then.
    EXPECT_EQ(loadServerOptions({}, file, error)->port, 9001);
    // A default file that does not exist is no error and leaves the built-in values, unlike a
    // missing file named with --config.
    const auto withoutFile = loadServerOptions({}, file + ".missing", error);
    ASSERT_TRUE(withoutFile.has_value()) << error;
    EXPECT_EQ(withoutFile->port, kDefaultPort);
    EXPECT_FALSE(withoutFile->allowedClients.has_value());
}

// Within one source, repeated lines add up: two lines give three addresses. Between sources
// nothing is merged: two addresses on the command line replace all three of the file.
TEST_F(SettingsFileTest, ListenAddressesOfTheFileGiveWayToTheCommandLines) {
    const std::string file = write("listen = 192.168.1.10, ::1\nlisten = 10.0.0.1\n");
    std::string error;
    const auto fromFile = loadServerOptions({"--config", file}, {}, error);
    ASSERT_TRUE(fromFile.has_value()) << error;
    EXPECT_EQ(fromFile->listenAddresses,
              (std::vector<std::string>{"192.168.1.10", "::1", "10.0.0.1"}));
    const auto overlaid = loadServerOptions(
        {"--config", file, "--listen", "127.0.0.1", "--listen", "::1"}, {}, error);
    ASSERT_TRUE(overlaid.has_value()) << error;
    EXPECT_EQ(overlaid->listenAddresses, (std::vector<std::string>{"127.0.0.1", "::1"}));
}

// The names the HTTP side answers to besides its own, and what the web page's pages may take:
// collected like the listen addresses, checked when read, and the command line's in place of the
// file's.
TEST_F(SettingsFileTest, HttpHostsAndWebStorage) {
    const std::string file = write(
        "http-host = scan.example.org, [fd00::7]\nhttp-host = 192.0.2.7\nweb-storage = 2048\n"
        "web-storage-per-address = 256\n");
    std::string error;
    const auto fromFile = loadServerOptions({"--config", file}, {}, error);
    ASSERT_TRUE(fromFile.has_value()) << error;
    // An IPv6 host keeps its square brackets, and the names keep the order of the file across both
    // lines.
    EXPECT_EQ(fromFile->httpHosts,
              (std::vector<std::string>{"scan.example.org", "[fd00::7]", "192.0.2.7"}));
    EXPECT_EQ(fromFile->webStorage, 2048U);
    EXPECT_EQ(fromFile->webStoragePerAddress, 256U);
    const auto overlaid =
        loadServerOptions({"--config", file, "--http-host", "scanner"}, {}, error);
    ASSERT_TRUE(overlaid.has_value()) << error;
    EXPECT_EQ(overlaid->httpHosts, std::vector<std::string>{"scanner"});
    // Without the option there is no number at all, so a caller can tell it from one that was set.
    EXPECT_FALSE(parseServerOptions({}, error)->webStorage.has_value());

    // Each error is only a part of the expected message. Both amounts of storage must be whole
    // numbers, and 0 is refused for --web-storage.
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } refused[] = {
        {{"--http-host", "scan/room"}, "Not a list of host names or addresses: scan/room"},
        {{"--http-host", " , "}, "Not a list of host names or addresses"},
        {{"--web-storage", "0"}, "Not a number of megabytes for --web-storage: 0"},
        {{"--web-storage-per-address", "1.5"}, "for --web-storage-per-address: 1.5"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(parseServerOptions(c.arguments, error).has_value()) << c.arguments[1];
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// The web page's users: a line each in the file, the command line's in place of the file's, and
// a name given twice or a hash of another form refused with the value.
TEST_F(SettingsFileTest, WebUsersAreCollectedAndChecked) {
    const std::string anna = web::hashPassword("a");
    const std::string bob = web::hashPassword("b");
    // Two blanks after "bob" check that the hash begins at its first character and not at a blank;
    // the comparison with the plain hash below would fail otherwise.
    const std::string file = write("web-user = anna " + anna + "\nweb-user = bob  " + bob + "\n");
    std::string error;
    const auto fromFile = loadServerOptions({"--config", file}, {}, error);
    ASSERT_TRUE(fromFile.has_value()) << error;
    ASSERT_EQ(fromFile->webUsers.size(), 2U);
    EXPECT_EQ(fromFile->webUsers[1].name, "bob");
    EXPECT_EQ(fromFile->webUsers[1].hash, bob);
    // Any well-formed hash will do for the new name, so anna's is used again. One user must
    // remain, not three.
    const auto overlaid =
        loadServerOptions({"--config", file, "--web-user", "carol " + anna}, {}, error);
    ASSERT_TRUE(overlaid.has_value()) << error;
    ASSERT_EQ(overlaid->webUsers.size(), 1U);
    EXPECT_EQ(overlaid->webUsers[0].name, "carol");
    EXPECT_TRUE(parseServerOptions({}, error)->webUsers.empty());

    // A name given twice is refused even with different hashes. In "two words" the name ends at
    // the first blank, so what follows is not a hash and the message asks for one.
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } refused[] = {
        {{"--web-user", "anna " + anna, "--web-user", "anna " + bob}, "named twice"},
        {{"--web-user", "anna $6$salt$hash"}, "needs a password hash"},
        {{"--web-user", "two words " + anna}, "needs a password hash"},
        {{"--web-user", "a/b " + anna}, "Not a web user's name"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(parseServerOptions(c.arguments, error).has_value()) << c.arguments[1];
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(SettingsFileTest, BadFilesAreRefusedWithFileAndLine) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"port = 9001\nallow = 10.0.0.5, scanroom\n", ":2: Not a list of addresses"},
        {"colour = red\n", ":1: not a setting: colour"},
        {"config = /etc/other.conf\n", ":1: not a setting: config"},
        {"headless\n", ":1: not a setting: headless"},
        {"= 5\n", ":1: not a setting"},
        {"port\n", ":1: --port needs a value"},
        {"listen = 127.0.0.1 scanhost\n", ":1: Not an IPv4 or IPv6 address to listen on: scanhost"},
    };
    for (const auto& testCase : cases) {
        // Every round writes to the same path and so replaces the text of the round before.
        const std::string file = write(testCase.text);
        std::string error;
        EXPECT_FALSE(loadServerOptions({"--config=" + file}, {}, error).has_value())
            << testCase.text;
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with the path.
        EXPECT_EQ(error.rfind(file, 0), 0U) << error;
        EXPECT_NE(error.find(testCase.expected), std::string::npos) << error;
    }
    std::string error;
    // A file asked for by name must exist; going on with the defaults would hide a mistyped path.
    EXPECT_FALSE(loadServerOptions({"--config", path_.string() + ".missing"}, {}, error));
    EXPECT_NE(error.find(".missing"), std::string::npos) << error;
}

}  // namespace
}  // namespace norvane::server
