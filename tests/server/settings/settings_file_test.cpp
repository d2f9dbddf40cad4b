#include "server/settings/settings_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "server/settings/scanner_settings.h"

namespace norvane::server::settings {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kPath = "/etc/norvane/norvane-server.conf";

ScannerBook bookOf(const std::string& text) {
    return ScannerBook(parseSettings(text, kPath));
}

TEST(SettingsFileTest, ServerOptionsComeFirstAndSectionsKeepTheirLines) {
    const SettingsFile file = parseSettings(
        "# The service's settings\n"
        "port = 9001\n"
        "\n"
        "  no-announce  \n"
        "[scanner fujitsu:fi-7160:12345]\n"
        "title = Front desk\n"
        "sane.page-height = 355.6\n"
        "\t[ scanner   Fujitsu fi-7160 ]\r\n"
        "hide = escl, web\n",
        kPath);
    ASSERT_EQ(file.top.size(), 2U);
    EXPECT_EQ(file.top[0].key, "port");
    EXPECT_EQ(file.top[0].value, "9001");
    EXPECT_EQ(file.top[0].line, 2);
    EXPECT_EQ(file.top[1].key, "no-announce");
    EXPECT_EQ(file.top[1].value, std::nullopt);
    ASSERT_EQ(file.sections.size(), 2U);
    EXPECT_EQ(file.sections[0].name, "fujitsu:fi-7160:12345");
    EXPECT_EQ(file.sections[0].line, 5);
    EXPECT_EQ(file.sections[1].kind, "scanner");
    EXPECT_EQ(file.sections[1].name, "Fujitsu fi-7160");
    ASSERT_EQ(file.sections[1].entries.size(), 1U);
    EXPECT_EQ(file.sections[1].entries[0].line, 9);
}

// Each kind of bad entry stops the reading at its line, with what is wrong.
TEST(SettingsFileTest, EachKindOfBadEntryNamesItsLine) {
    struct Case {
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        // Bad lines.
        {"port = 1\n[scanner test:0\n", ":2: a section begins with [ and ends with ]"},
        {"[scanner]\n", ":1: [scanner] needs a name"},
        {"[printer desk]\n", ":1: not a kind of section: [printer desk]"},
        {"= 5\n", ":1: not a setting: = 5"},
        // Unknown keys.
        {"colour = red\n", ":1: not a setting: colour"},
        {"[scanner test:0]\ncolor = red\n", ":2: not a setting: color"},
        {"config = /etc/other.conf\n", ":1: not a setting: config"},
        // Keys in the wrong place: a server option after the first section (as when a line is
        // added at the end of the file), a scanner's key before any.
        {"[scanner test:0]\ntitle = A\nport = 9001\n", ":3: `port` is not a setting of a [scanner"},
        {"title = Front desk\n", ":1: `title` belongs in a [scanner NAME] section"},
        {"sane.mode = Gray\n", ":1: `sane.mode` belongs in a [scanner NAME] section"},
        // Bad values.
        {"[scanner test:0]\ntitle =\n", ":2: `title` needs a value"},
        {"[scanner test:0]\nlocation\n", ":2: `location` needs a value"},
        {"[scanner test:0]\ntitle = " + std::string(64, 'x') + "\n", ":2: not a value of `title`"},
        {"[scanner test:0]\ntitle = A\x01"
         "B\n",
         ":2: not a value of `title`"},
        {"[scanner test:0]\nhide = escl, printer\n", ":2: not a value of `hide`: escl, printer"},
        {"[scanner test:0]\nhide = escl,\n", ":2: not a value of `hide`"},
        {"[scanner test:0]\nsane.Page_Height = 1\n",
         ":2: not a SANE option name: sane.Page_Height"},
        {"[scanner test:0]\nsane. = 1\n", ":2: not a setting: sane."},
        {"[scanner test:0]\nsane.mode =\n", ":2: `sane.mode` needs a value"},
        // The same key twice in a section.
        {"[scanner test:0]\nsane.mode = Gray\n\nsane.mode = Color\n",
         ":4: `sane.mode` is set twice in [scanner test:0] (also at line 2)"},
        // Destinations and buttons: keys of another kind of section, and values of the wrong form.
        {"kind = folder\n", ":1: `kind` belongs in a [destination NAME] section"},
        {"format = pdf\n", ":1: `format` belongs in a [destination NAME], [button NAME] section"},
        {"[destination Archive]\ntitle = A\n",
         ":2: `title` is not a setting of a [destination NAME] section: it belongs in a [scanner "
         "NAME] section"},
        {"[button Scan]\nkind = folder\n", ":2: `kind` is not a setting of a [button NAME]"},
        {"[destination Archive]\nkind = ftp\n", ":2: not a value of `kind`: ftp (`folder`, "},
        {"[destination Archive]\nformat = gif\n", ":2: not a value of `format`: gif"},
        {"[destination Archive]\npath = srv/scans\n", ":2: not a value of `path`: srv/scans"},
        {"[destination Archive]\ntags = 3, x\n", ":2: not a value of `tags`: 3, x"},
        {"[destination Archive]\ntags = 3,,4\n", ":2: not a value of `tags`"},
        {"[destination Archive]\ncorrespondent = 0\n",
         ":2: not a value of `correspondent`: 0 (a whole number from 1 to "},
        {"[destination Archive]\ntime-limit = 1.5\n", ":2: not a value of `time-limit`: 1.5"},
        {"[destination Archive]\nspool-limit = 0\n", ":2: not a value of `spool-limit`: 0"},
        {"[destination Archive]\ncommand = /usr/bin/lpr \"-T my scan\n",
         ":2: not a value of `command`: /usr/bin/lpr \"-T my scan (a quote is not closed)"},
        {"[button Scan]\nresolution = 20000\n",
         ":2: not a value of `resolution`: 20000 (a whole number from 25 to 4800)"},
        {"[button Scan]\nduplex = maybe\n", ":2: not a value of `duplex`: maybe (`yes` or `no`)"},
        {"[button Scan]\nsource = adf\n", ":2: not a value of `source`: adf"},
        {"[printer desk]\n",
         ":1: not a kind of section: [printer desk] (sections are [scanner NAME], [destination "
         "NAME], [button NAME])"},
        {"button-pause = 1\n[button Scan]\nbutton-pause = 0.3\n",
         ":3: `button-pause` is not a setting of a [button NAME] section: server options stand"},
        // The documents' keys, in a section and as the defaults at the top alike.
        {"[scanner test:0]\nsearchable = true\n", ":2: not a value of `searchable`: true"},
        {"straighten = on\n", ":1: not a value of `straighten`: on"},
        {"crop\n", ":1: `crop` needs a value"},
        {"[scanner test:0]\norient = YES\n", ":2: not a value of `orient`: YES"},
        {"language = deu\n", ":1: not a value of `language`: deu (`auto`, `eng`, `rus` or"},
        {"[scanner test:0]\nlanguage = rus+eng\n", ":2: not a value of `language`: rus+eng"},
        {"searchable = yes\nport = 1\nsearchable = no\n",
         ":3: `searchable` is set twice at the top (also at line 1)"},
    };
    for (const Case& testCase : cases) {
        try {
            bookOf(testCase.text);
            ADD_FAILURE() << "accepted: " << testCase.text;
        } catch (const SettingsError& error) {
            EXPECT_THAT(error.what(), HasSubstr(std::string(kPath) + testCase.expected))
                << testCase.text;
        }
    }
}

// Two sections for one scanner, or one title for two sections, would leave it to the order of
// the file which one holds; both are refused.
TEST(SettingsFileTest, ASecondSectionForAScannerOrATitleIsRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"[scanner Fujitsu fi-7160]\n[scanner FUJITSU   fi-7160]\n",
         ":2: [scanner FUJITSU   fi-7160] names the scanner of [scanner Fujitsu fi-7160] at "},
        {"[scanner test:0]\ntitle = Desk\n[scanner test:1]\ntitle = Desk\n",
         ":3: the title Desk is already the title of [scanner test:0]"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_THROW(
            try { bookOf(text); } catch (const SettingsError& error) {
                EXPECT_THAT(error.what(), HasSubstr(expected));
                throw;
            },
            SettingsError);
    }
}

TEST(SettingsFileTest, AFileThatCannotBeReadIsNamed) {
    EXPECT_THROW(
        try {
            readSettingsFile("/nonexistent/norvane-server.conf");
        } catch (const SettingsError& error) {
            EXPECT_THAT(error.what(), HasSubstr("/nonexistent/norvane-server.conf"));
            throw;
        },
        SettingsError);
}

// A command's arguments are split as the settings write them, never by a shell: quotes keep
// blanks, and what a shell would expand stays as it is.
TEST(SettingsFileTest, ACommandIsSplitIntoItsArgumentsWithoutAShell) {
    using Arguments = std::vector<std::string>;
    const std::pair<const char*, std::optional<Arguments>> cases[] = {
        {"/usr/bin/lpr -P office {file}", Arguments{"/usr/bin/lpr", "-P", "office", "{file}"}},
        {"  /usr/local/bin/file-scan\t\"/srv/my scans\"  ",
         Arguments{"/usr/local/bin/file-scan", "/srv/my scans"}},
        {"/bin/cp {file} '/mnt/a b'/", Arguments{"/bin/cp", "{file}", "/mnt/a b/"}},
        {"/bin/echo \"\" $HOME;rm -rf *", Arguments{"/bin/echo", "", "$HOME;rm", "-rf", "*"}},
        {"/bin/echo \"it's\"", Arguments{"/bin/echo", "it's"}},
        {"/bin/echo \"open", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& [text, arguments] : cases) {
        EXPECT_EQ(splitArguments(text), arguments) << text;
    }
}

TEST(SettingsFileTest, HideTakesFrontsAllOrNone) {
    const std::pair<const char*, std::optional<unsigned>> cases[] = {
        {"escl", 1U}, {"web , norvane", 6U}, {"escl,web,norvane", 7U}, {"all", 7U},
        {"none", 0U}, {"", std::nullopt},    {"ESCL", std::nullopt},   {"all, web", std::nullopt},
    };
    for (const auto& [value, fronts] : cases) {
        EXPECT_EQ(parseFronts(value), fronts) << value;
    }
}

// A section naming a make and model gives every scanner of it its settings; one naming a SANE
// name gives that scanner its own, over those of its model, key by key.
TEST(ScannerBookTest, AScannerTakesItsModelsSettingsOverlaidByItsOwn) {
    const ScannerBook book = bookOf(
        "[scanner fujitsu:fi-7160:2]\n"
        "title = Back office\n"
        "sane.page-height = 300\n"
        "hide = none\n"
        "[scanner Fujitsu fi-7160]\n"
        "location = Room 4\n"
        "hide = norvane\n"
        "sane.page-height = 355.6\n"
        "sane.lamp-off-time = 2\n");
    const ScannerSettings one = book.settingsFor("fujitsu:fi-7160:1", "FUJITSU  FI-7160");
    EXPECT_EQ(one.title, std::nullopt);
    EXPECT_EQ(one.location, "Room 4");
    EXPECT_TRUE(one.hiddenFrom(Front::Norvane));
    EXPECT_FALSE(one.hiddenFrom(Front::Escl));
    EXPECT_THAT(one.saneOptions,
                ElementsAre(SaneOptionSetting{"page-height", "355.6", std::string(kPath) + ":8"},
                            SaneOptionSetting{"lamp-off-time", "2", std::string(kPath) + ":9"}));

    const ScannerSettings two = book.settingsFor("fujitsu:fi-7160:2", "Fujitsu fi-7160");
    EXPECT_EQ(two.title, "Back office");
    EXPECT_EQ(two.location, "Room 4");
    EXPECT_FALSE(two.hiddenFrom(Front::Norvane));
    EXPECT_THAT(two.saneOptions,
                ElementsAre(SaneOptionSetting{"page-height", "300", std::string(kPath) + ":3"},
                            SaneOptionSetting{"lamp-off-time", "2", std::string(kPath) + ":9"}));

    EXPECT_EQ(book.settingsFor("test:0", "Noname frontend-tester"), ScannerSettings{});
    // A device whose make and model are not known is named by its SANE name alone.
    EXPECT_EQ(book.settingsFor("fujitsu:fi-7160:1", ""), ScannerSettings{});
}

// The documents' keys at the top are every scanner's, until a model's section and then a
// scanner's own overlay them key by key; the server's options beside them are no scanner's.
TEST(ScannerBookTest, DefaultsAtTheTopHoldUnlessASectionSaysOtherwise) {
    const ScannerBook book = bookOf(
        "port = 9001\n"
        "searchable = yes\n"
        "straighten = yes\n"
        "language = eng\n"
        "[scanner Fujitsu fi-7160]\n"
        "straighten = no\n"
        "crop = yes\n"
        "[scanner fujitsu:fi-7160:2]\n"
        "searchable = no\n"
        "orient = yes\n");
    const DocumentSettings anyScanner = book.settingsFor("test:0", "").documents;
    EXPECT_EQ(anyScanner, (DocumentSettings{true, "eng", true, std::nullopt, std::nullopt}));
    const DocumentSettings model =
        book.settingsFor("fujitsu:fi-7160:1", "Fujitsu fi-7160").documents;
    EXPECT_EQ(model, (DocumentSettings{true, "eng", false, true, std::nullopt}));
    const DocumentSettings own = book.settingsFor("fujitsu:fi-7160:2", "Fujitsu fi-7160").documents;
    EXPECT_EQ(own, (DocumentSettings{false, "eng", false, true, true}));
    EXPECT_FALSE(book.empty());
    EXPECT_TRUE(book.sections().size() == 2);
    EXPECT_TRUE(bookOf("port = 9001\nlog = 1\n").empty());
}

}  // namespace
}  // namespace norvane::server::settings
