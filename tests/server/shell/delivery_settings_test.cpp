/*
 * Turns settings text into destinations and button mappings through readDeliverySettings() and
 * checks both the values read and the messages of refusals. The fixture writes two secret files
 * into a temporary folder, and its read() puts that folder's path into the text before parsing.
 * One test reads a full text with four destinations and two buttons; the other feeds in faulty
 * texts one by one and expects each to throw a SettingsError that holds the path and line of the
 * setting at fault.
 */
#include "server/shell/delivery_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace norvane::server {
namespace {

namespace fs = std::filesystem;
using delivery::DestinationKind;
using delivery::FileFormat;
using delivery::MailSecurity;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A label for messages: the text is parsed from memory, so no file has to exist at this path.
constexpr const char* kPath = "/etc/norvane/norvane-server.conf";

class DeliverySettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ =
            fs::temp_directory_path() / ("norvane-delivery-settings-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        secret("token", "0123456789abcdef");
        secret("password", "s3cr3t");
    }
    void TearDown() override { fs::remove_all(folder_); }

    void secret(const std::string& name, const std::string& value) {
        const fs::path path = folder_ / name;
        // The file ends in a newline that the secret read back must not contain, as the checks on
        // `secret` below show. The stream is closed by the end of the statement, before the mode
        // is set to owner-only.
        std::ofstream(path) << value << "\n";
        ::chmod(path.c_str(), 0600);
    }

    // The text with FOLDER standing for the test's folder.
    DeliverySettings read(const std::string& text) {
        // Each FOLDER is replaced within its line, so line numbers in the messages still match the
        // text as written in the test.
        const std::string filled = std::regex_replace(text, std::regex("FOLDER"), folder_.string());
        return readDeliverySettings(settings::parseSettings(filled, kPath));
    }

    fs::path folder_;
};

TEST_F(DeliverySettingsTest, EachKindOfDestinationAndAButtonTakeTheirKeys) {
    // `this->` is needed because the new variable `read` already hides the method of that name in
    // its own initializer.
    const DeliverySettings read = this->read(
        "[destination Archive]\n"
        "kind = folder\n"
        "path = /srv/scans\n"
        "name = {yyyy}/{mm}/scan-{n:4}\n"
        "format = tiff\n"
        "spool-limit = 64\n"
        "[destination Paperless]\n"
        "kind = paperless\n"
        "url = http://paperless.local:8000\n"
        "token-file = FOLDER/token\n"
        "tags = 3, 7\n"
        "correspondent = 2\n"
        "document-type = 5\n"
        "[destination Office mail]\n"
        "kind = mail\n"
        "server = mail.example.org\n"
        "security = tls\n"
        "login = scanner\n"
        "password-file = FOLDER/password\n"
        "from = Scanner <scans@example.org>\n"
        "to = a@example.org, b@example.org\n"
        "subject = Scan {n}\n"
        "[destination Copy]\n"
        "kind = command\n"
        "command = /bin/cp {file} \"/srv/my scans/\"\n"
        "time-limit = 5\n"
        "[scanner Fujitsu fi-7160]\n"
        "archive = Archive\n"
        "[button Scan]\n"
        "scanner = Fujitsu fi-7160\n"
        "sensor = scan\n"
        "destination = Paperless\n"
        "source = feeder\n"
        "mode = gray\n"
        "resolution = 200\n"
        "duplex = yes\n"
        "[button Mail]\n"
        "scanner = fujitsu:fi-7160:1\n"
        "sensor = button-pressed\n"
        "value = email\n"
        "destination = Office mail\n"
        "format = jpeg\n");
    ASSERT_EQ(read.destinations.size(), 4u);
    const delivery::Destination& archive = read.destination("Archive")->settings;
    EXPECT_EQ(archive.kind, DestinationKind::Folder);
    EXPECT_EQ(archive.path, "/srv/scans");
    EXPECT_EQ(archive.format, FileFormat::Tiff);
    // The setting gave no extension; `format = tiff` added `.tif`. The placeholders stay unfilled
    // at this stage.
    EXPECT_EQ(read.destination("Archive")->name.text(), "{yyyy}/{mm}/scan-{n:4}.tif");
    // `spool-limit` counts in mebibytes: 64 becomes 64 * 1024 * 1024 = 67108864 bytes.
    EXPECT_EQ(archive.spoolLimitBytes, 64u * 1024 * 1024);

    const delivery::ReadyDestination& paperless = *read.destination("Paperless");
    EXPECT_EQ(paperless.settings.url, "http://paperless.local:8000");
    EXPECT_EQ(paperless.secret, "0123456789abcdef");
    EXPECT_THAT(paperless.settings.tags, ElementsAre(3, 7));
    EXPECT_EQ(paperless.settings.correspondent, 2);
    EXPECT_EQ(paperless.settings.documentType, 5);
    // The section sets neither `format` nor `spool-limit`, so this and the limit below are the
    // defaults: PDF and 512 MiB.
    EXPECT_EQ(paperless.settings.format, FileFormat::Pdf);
    EXPECT_EQ(paperless.settings.spoolLimitBytes, 512u * 1024 * 1024);

    const delivery::ReadyDestination& mail = *read.destination("Office mail");
    EXPECT_EQ(mail.settings.security, MailSecurity::Tls);
    EXPECT_EQ(mail.secret, "s3cr3t");
    EXPECT_THAT(mail.settings.to, ElementsAre("a@example.org", "b@example.org"));
    EXPECT_EQ(mail.subject.text(), "Scan {n}");

    const delivery::Destination& copy = read.destination("Copy")->settings;
    // The quotes keep the blank inside one argument and are dropped themselves, while `{file}`
    // stays as a placeholder.
    EXPECT_THAT(copy.command, ElementsAre("/bin/cp", "{file}", "/srv/my scans/"));
    EXPECT_EQ(copy.timeLimit, std::chrono::seconds(5));

    ASSERT_EQ(read.buttons.size(), 2u);
    const buttons::ButtonMapping& scan = read.buttons[0];
    EXPECT_EQ(scan.name, "Scan");
    EXPECT_EQ(scan.scanner, "Fujitsu fi-7160");
    EXPECT_EQ(scan.sensor, "scan");
    EXPECT_EQ(scan.value, std::nullopt);
    // The empty string stands for the format that the section leaves out; the destination's own
    // format isn't filled in here.
    EXPECT_EQ(scan.preset, (buttons::ButtonPreset{"Paperless", "feeder", "gray", 200, "", true}));
    EXPECT_EQ(read.buttons[1].value, "email");
    // Source, mode and resolution are left out of this section and read as empty, empty and 0;
    // duplex isn't listed here and takes the preset's default.
    EXPECT_EQ(read.buttons[1].preset, (buttons::ButtonPreset{"Office mail", "", "", 0, "jpeg"}));
}

// Whatever stops the start names the line of the setting at fault, also what the destination's
// own checks find, and the section's header where a setting is left out.
TEST_F(DeliverySettingsTest, EachRefusalNamesTheLineOfItsSetting) {
    const std::string folder = "[destination Archive]\nkind = folder\npath = /srv/scans\n";
    struct Case {
        std::string text;
        std::string expected;
    };
    // A setting that is there but wrong is reported at its own line, a missing one at its
    // section's header: a folder without `path` gives `:1:`, a relative command gives `:3:`. Names
    // are compared without regard to case, so `archive` repeats `Archive` and `TEST:0` is the
    // scanner `test:0`.
    const Case cases[] = {
        {"[destination Archive]\npath = /srv\n", ":1: [destination Archive] needs `kind`"},
        {"[destination Archive]\nkind = folder\n",
         ":1: Destination \"Archive\": its path must be an absolute folder"},
        {folder + "name = ../{n}\n", ":4: Destination \"Archive\": "},
        {folder + "format = png\nname = scan-{n}.pdf\n", ":5: Destination \"Archive\": "},
        {folder + "format = png\nsearchable = yes\n",
         ":5: a text layer needs `format = pdf` in [destination Archive]"},
        {"[destination P]\nkind = paperless\nurl = ftp://paperless\ntoken-file = FOLDER/token\n",
         ":3: Destination \"P\": its url must be"},
        {"[destination P]\nkind = paperless\nurl = http://paperless\ntoken-file = FOLDER/none\n",
         ":4: Destination \"P\": The secret file "},
        {"[destination M]\nkind = mail\nserver = mail\nfrom = a@example.org\n",
         ":1: Destination \"M\": it names no recipient (to)"},
        {"[destination M]\nkind = mail\nserver = mail\nfrom = a@example.org\nto = b@, c@d.e\n",
         ":5: Destination \"M\": the recipient \"b@\" is no e-mail address"},
        {"[destination M]\nkind = mail\nserver = mail\nfrom = a@example.org\nto = c@d.e\n"
         "subject = Scan\x01\n",
         ":6: "},
        {"[destination C]\nkind = command\ncommand = bin/cp {file} /srv\n",
         ":3: Destination \"C\": its command must begin with a program's absolute path"},
        {"[destination C]\nkind = command\ncommand = /nonexistent/copy {file}\n",
         ":3: Destination \"C\": its program /nonexistent/copy cannot be run"},
        {folder + "[destination archive]\nkind = folder\npath = /srv/b\n",
         ":4: [destination archive] names the destination of " + std::string(kPath) + ":1 again"},
        {folder + "[scanner test:0]\narchive = Archiv\n",
         ":5: no [destination Archiv] in the file (its destinations: Archive)"},
        {folder + "[button Scan]\nscanner = test:0\nsensor = scan\n",
         ":4: [button Scan] needs `destination`"},
        {folder + "[button Scan]\nscanner = test:0\nsensor = scan\ndestination = Mail\n",
         ":7: no [destination Mail] in the file"},
        {folder + "[button Scan]\nscanner = test:0\nsensor = scan\ndestination = Archive\n"
                  "source = flatbed\nduplex = yes\n",
         ":9: a flatbed scans one side"},
        {folder + "[button Scan]\nscanner = test:0\nsensor = scan\ndestination = Archive\n"
                  "[button Again]\nscanner = TEST:0\nsensor = scan\ndestination = Archive\n",
         ":8: [button Again] is the button of [button Scan] again"},
    };
    for (const Case& c : cases) {
        try {
            read(c.text);
            // Reached when read() accepts the text. The failure isn't fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const settings::SettingsError& error) {
            EXPECT_THAT(error.what(), HasSubstr(std::string(kPath) + c.expected)) << c.text;
            // The token's value must not show in a message, even where the text names the token
            // file.
            EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("0123456789abcdef")));
        }
    }
}

}  // namespace
}  // namespace norvane::server
