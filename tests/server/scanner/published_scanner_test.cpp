/*
 * Checks how settings text changes the scanner names a client sees and may open. Each test turns a
 * piece of settings into a book, puts a publishing wrapper with that book over a fake device list,
 * and then lists or opens through the wrapper. What reached the fake is read from its call record,
 * and the reasons for refusals from a log the fixture collects. The fake and the log are shared by
 * all wrappers made within one test.
 */
#include "server/scanner/published_scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/settings/settings_file.h"
#include "tests/fakes/fake_scanner.h"

namespace norvane::server {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Devices with makes and models, as a device list gives them.
class ListedScanner : public norvane::testing::FakeScanner {
  public:
    // The first two sources share make and model, as do the last two, so a settings section naming
    // a model covers a pair while one naming a source covers a single scanner. The keys of the
    // models must equal the entries in sources, or the lookup below finds nothing for them.
    ListedScanner() {
        sources = {"fujitsu:fi-7160:1", "fujitsu:fi-7160:2", "test:0", "test:1"};
        models = {{"fujitsu:fi-7160:1", {"fujitsu:fi-7160:1", "FUJITSU", "fi-7160"}},
                  {"fujitsu:fi-7160:2", {"fujitsu:fi-7160:2", "FUJITSU", "fi-7160"}},
                  {"test:0", {"test:0", "Noname", "frontend-tester"}},
                  {"test:1", {"test:1", "Noname", "frontend-tester"}}};
    }
    // An unknown name gives an empty optional, not an error.
    std::optional<ListedSource> listedSource(const std::string& name) override {
        const auto found = models.find(name);
        return found == models.end() ? std::nullopt : std::optional(found->second);
    }
    std::map<std::string, ListedSource> models;
};

std::shared_ptr<const settings::ScannerBook> bookOf(const std::string& text) {
    return std::make_shared<const settings::ScannerBook>(settings::parseSettings(text, "conf"));
}

// Listing has to come first, as the names are then fetched one at a time until an empty optional
// ends the loop. A failed listing gives the same empty result as a list without scanners.
std::vector<std::string> listOf(ScannerAccess& scanner) {
    std::vector<std::string> names;
    if (scanner.listSources()) {
        while (auto name = scanner.nextSourceName()) {
            names.push_back(*name);
        }
    }
    return names;
}

// The wrapper refers to the fixture's fake, and its callback appends to the fixture's log, so a
// wrapper must not outlive the test that made it. Log texts are copied into strings because the
// callback only receives a view.
class PublishedScannerTest : public ::testing::Test {
  protected:
    PublishedScanner published(const std::string& settings) {
        return PublishedScanner(inner, bookOf(settings),
                                [this](std::string_view text) { log.emplace_back(text); });
    }
    ListedScanner inner;
    std::vector<std::string> log;
};

// A model's title names each of its scanners, numbered; a scanner's own title holds over it; a
// hidden scanner is not listed.
TEST_F(PublishedScannerTest, TheListShowsTitlesAndLeavesOutHiddenScanners) {
    PublishedScanner scanner = published(
        "[scanner Fujitsu fi-7160]\ntitle = Front desk\n"
        "[scanner test:1]\nhide = norvane\n");
    // The first scanner with a shared title keeps it bare and the second gets "(2)". A scanner
    // without a title is listed under its source name.
    EXPECT_THAT(listOf(scanner), ElementsAre("Front desk", "Front desk (2)", "test:0"));
    PublishedScanner own = published(
        "[scanner Fujitsu fi-7160]\ntitle = Front desk\n"
        "[scanner fujitsu:fi-7160:1]\ntitle = Back office\n"
        "[scanner Noname frontend-tester]\nhide = all\n");
    // Only scanners that actually carry the model's title are numbered: the first has its own
    // title, so the second becomes plain "Front desk" without "(2)". The last section hides both
    // scanners of its model.
    EXPECT_THAT(listOf(own), ElementsAre("Back office", "Front desk"));
}

// A client opens a scanner by the name it was sent, or by the SANE name it kept from before; a
// hidden scanner is opened by no name, and a name not on the list by none either.
TEST_F(PublishedScannerTest, AScannerOpensByItsTitleOrSaneNameAndAHiddenOneNot) {
    PublishedScanner scanner = published(
        "[scanner Fujitsu fi-7160]\ntitle = Front desk\n"
        "[scanner test:0]\nhide = norvane, escl\n");
    // No listing is made by the client beforehand, so opening by title must work without one. The
    // title is turned back into the source name, and the fake sees "fujitsu:fi-7160:2".
    EXPECT_TRUE(scanner.openSource("Front desk (2)"));
    EXPECT_TRUE(scanner.openSource("fujitsu:fi-7160:1"));
    EXPECT_TRUE(scanner.openSource("test:1"));
    EXPECT_FALSE(scanner.openSource("test:0"));
    // Ends with the name of a hidden scanner but is a different name as a whole, so the log calls
    // it unknown rather than hidden.
    EXPECT_FALSE(scanner.openSource("net:elsewhere:test:0"));
    EXPECT_THAT(inner.calls, Contains("openSource fujitsu:fi-7160:2"));
    EXPECT_THAT(inner.calls, Contains("openSource fujitsu:fi-7160:1"));
    // The refusal must come before the wrapped layer is asked, not from the layer's own answer.
    EXPECT_THAT(inner.calls, Not(Contains("openSource test:0")));
    EXPECT_THAT(log, ElementsAre(HasSubstr("Cannot open test:0: the settings hide it"),
                                 HasSubstr("Cannot open net:elsewhere:test:0: no such scanner")));
}

TEST_F(PublishedScannerTest, TheDefaultSourceIsTheFirstScannerNotHidden) {
    PublishedScanner scanner = published("[scanner Fujitsu fi-7160]\nhide = norvane\n");
    EXPECT_TRUE(scanner.openDefaultSource());
    // The default is passed down as an open by name, since the layer's own default could be a
    // hidden scanner.
    EXPECT_THAT(inner.calls, Contains("openSource test:0"));
    PublishedScanner none = published(
        "[scanner Fujitsu fi-7160]\nhide = all\n"
        "[scanner test:0]\nhide = norvane\n"
        "[scanner test:1]\nhide = norvane\n");
    // With all four sources hidden there is nothing to fall back on, and the call fails.
    EXPECT_FALSE(none.openDefaultSource());
}

// Without settings every call passes through as it came.
TEST_F(PublishedScannerTest, WithoutSettingsNamesPassThrough) {
    // Both the null book and the empty callback are accepted here.
    PublishedScanner scanner(inner, nullptr, {});
    EXPECT_THAT(listOf(scanner),
                ElementsAre("fujitsu:fi-7160:1", "fujitsu:fi-7160:2", "test:0", "test:1"));
    // This name is not among the fake's sources, yet it must reach the layer: without a book,
    // names are not checked against the list.
    scanner.openSource("anything");
    EXPECT_THAT(inner.calls, Contains("openSource anything"));
    EXPECT_THAT(log, IsEmpty());
}

}  // namespace
}  // namespace norvane::server
