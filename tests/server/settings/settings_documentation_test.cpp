#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "server/settings/settings_file.h"
#include "server/settings/settings_keys.h"
#include "tests/source_tree.h"

// The README's and the manual page's tables of keys are the parser's table, written out: a key
// added to one and not the others fails here, with the text the documentation should hold.
namespace norvane::server::settings {
namespace {

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string placesOf(const SettingsKey& key) {
    std::string places;
    for (const Place place : kPlaces) {
        if (standsIn(key.places, place)) {
            places += (places.empty() ? "" : ", ") + placeName(place);
        }
    }
    return places;
}

std::string markdownTable() {
    std::string table =
        "| Key | Where | Value | What it does |\n"
        "|---|---|---|---|\n";
    for (const SettingsKey& key : settingsKeys()) {
        table += "| `" + std::string(key.name) + "` | " + placesOf(key) + " | " +
                 std::string(key.values) + " | " + std::string(key.meaning) + " |\n";
    }
    return table;
}

// Text as roff shows it: `code` in bold, dashes as minus signs.
std::string roff(std::string_view text) {
    std::string shown;
    bool bold = false;
    for (const char c : text) {
        if (c == '`') {
            shown += bold ? "\\fR" : "\\fB";
            bold = !bold;
        } else if (c == '-') {
            shown += "\\-";
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string manualTable() {
    std::string table;
    for (const SettingsKey& key : settingsKeys()) {
        table += ".TP\n.BR " + roff(key.name) + " \" (" + placesOf(key) + ")\"\n" +
                 roff(key.values) + ": " + roff(key.meaning) + ".\n";
    }
    return table;
}

TEST(SettingsDocumentationTest, TheReadmeShowsTheTableOfKeys) {
    const std::string readme = contentsOf(norvane::testing::sourceTree() / "README.md");
    EXPECT_NE(readme.find(markdownTable()), std::string::npos)
        << "README.md should hold, in its section on the settings file:\n"
        << markdownTable();
}

TEST(SettingsDocumentationTest, TheManualPageShowsTheTableOfKeys) {
    const std::string page =
        contentsOf(norvane::testing::sourceTree() / "server" / "app" / "NorvaneProSRV.1");
    EXPECT_NE(page.find(manualTable()), std::string::npos)
        << "NorvaneProSRV.1 should hold, in its section SETTINGS:\n"
        << manualTable();
}

// Every example the packaged file gives, commented out as it is, is a setting the server takes.
TEST(SettingsDocumentationTest, ThePackagedFilesExamplesAreSettings) {
    const std::filesystem::path packaged =
        norvane::testing::sourceTree() / "packaging" / "server" / "norvane-server.conf";
    std::istringstream lines(contentsOf(packaged));
    std::string uncommented;
    int examples = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 1 && line[0] == '#' && line[1] != ' ' && line[1] != '#') {
            line.erase(0, 1);
            ++examples;
        }
        uncommented += line + "\n";
    }
    EXPECT_GT(examples, 0);
    try {
        parseSettings(uncommented, packaged.string());
    } catch (const SettingsError& error) {
        ADD_FAILURE() << error.what();
    }
}

}  // namespace
}  // namespace norvane::server::settings
