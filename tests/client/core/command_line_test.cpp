// Reading the client's command line: the keys and their values, the forms a Linux user types,
// and the arguments the older anywhere-in-the-argument rule misread.
#include "client/core/command_line.h"

#include <gtest/gtest.h>

#include <cctype>

#include "client/core/option_rules.h"
#include "client/core/whole_number.h"

namespace norvane::client {
namespace {

// Starts from a default request and changes only what a case names. As the whole request is
// compared, each case also proves that the other fields kept their defaults. The parameter is a
// plain function pointer, so the lambdas passed in can't capture anything.
CommandLineRequest with(void (*change)(CommandLineRequest&)) {
    CommandLineRequest request;
    change(request);
    return request;
}

struct ParseCase {
    const char* name;
    // The arguments without the program's own name.
    std::vector<std::string> arguments;
    CommandLineRequest expected;
};

// GoogleTest finds this function by the type of its argument and prints the case's name in
// messages; otherwise it would fall back to dumping the bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.name;
}

class ParseCommandLine : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLine, ReadsTheRequest) {
    EXPECT_EQ(parseCommandLine(GetParam().arguments), GetParam().expected);
}

// An expected value of {} is a request with all defaults, so nothing was read. The case without a
// leading character shows the older rule at work: one character is always counted before the key,
// so "resolution=300" is read from "00" and gives 0. The 300 set before it makes that overwrite
// visible.
const ParseCase kParseCases[] = {
    {"nothing", {}, {}},
    {"every key with a slash",
     {"/resolution=300", "/mode=1", "/adf", "/duplex=1", "/onefile=1", "/ext=pdf",
      "/path=/srv/scans", "/close=1", "/start=1"},
     {300, 1, true, true, true, "pdf", "/srv/scans", 1, 1}},
    {"single dash and colon", {"-mode:2", "-resolution:600"}, with([](auto& r) {
         // A colon separates key and value just as an equals sign does.
         r.mode = 2;
         r.resolution = 600;
     })},
    {"double dash", {"--resolution=150", "--path=/tmp/a", "--adf", "--start=1"}, with([](auto& r) {
         r.resolution = 150;
         r.path = "/tmp/a";
         r.adf = true;
         r.start = 1;
     })},
    {"keys in any letter case", {"/RESOLUTION=75", "/Start=1"}, with([](auto& r) {
         r.resolution = 75;
         r.start = 1;
     })},
    {"path keeps its letter case", {"/path=/home/Ann/Scans"}, with([](auto& r) {
         r.path = "/home/Ann/Scans";
     })},
    {"path with a drive letter keeps its letter case", {"/path=D:\\Scans"}, with([](auto& r) {
         // Only the separator right after the key counts; the colon of the drive belongs to the
         // value.
         r.path = "D:\\Scans";
     })},
    {"ext keeps its letter case", {"/ext=TiF"}, with([](auto& r) { r.ext = "TiF"; })},
    {"a folder naming another key is still the folder", {"/path=/srv/text"}, with([](auto& r) {
         // The value holds "ext", which is a key of its own, but the key at the start of the
         // argument decides.
         r.path = "/srv/text";
     })},
    {"a folder holding mode", {"/path=/home/mode"}, with([](auto& r) { r.path = "/home/mode"; })},
    {"a Windows folder holding modes", {"/path=d:\\modes"}, with([](auto& r) {
         r.path = "d:\\modes";
     })},
    {"a folder longer than a hundred characters is kept whole",
     {"/path=/" + std::string(150, 'x')},
     with([](auto& r) { r.path = "/" + std::string(150, 'x'); })},
    {"a folder holding blanks and separators", {"--path=/srv/my scans=2024"}, with([](auto& r) {
         // The second equals sign stays in the folder name, and blanks do not end it.
         r.path = "/srv/my scans=2024";
     })},
    {"older rule: any leading character", {"+resolution=300", "\\mode=3"}, with([](auto& r) {
         r.resolution = 300;
         r.mode = 3;
     })},
    {"older rule: no leading character reads one character too far, 00",
     {"/resolution=300", "resolution=300"},
     with([](auto& r) { r.resolution = 0; })},
    {"older rule: first key in table order wins", {"+path=d:\\modes"}, {}},
    {"later argument overrides", {"/resolution=300", "/resolution=600"}, with([](auto& r) {
         r.resolution = 600;
     })},
    {"a value that is no number is ignored",
     {"/resolution=300", "/resolution=high", "/mode=2x"},
     with([](auto& r) { r.resolution = 300; })},
    {"zero switches off again", {"/duplex=1", "/duplex=0", "/onefile=5"}, with([](auto& r) {
         // The last value wins, and a switch is on for any number but zero, so 5 turns it on.
         r.duplex = false;
         r.oneFile = true;
     })},
    {"a switch without a number is ignored", {"/duplex=yes", "/onefile"}, {}},
    {"adf needs no value", {"/adf=0"}, with([](auto& r) { r.adf = true; })},
    {"an empty value", {"/path=", "/ext="}, {}},
    {"a key without its separator", {"/path"}, {}},
    {"unknown arguments are ignored", {"/quality=90", "scan.pdf", "--verbose", ""}, {}},
    {"numbers out of range are ignored", {"/resolution=99999999999", "/mode=-2"}, with([](auto& r) {
         // 99999999999 does not fit in 32 bits, so the resolution keeps its default. -2 fits and
         // is stored as it is; whether it selects a colour mode is decided later, by
         // colorModeEntry.
         r.mode = -2;
     })},
    {"close and start take any whole number", {"/close=7", "/start=2"}, with([](auto& r) {
         // Unlike the switches, these keep the number itself and do not reduce it to on or off.
         r.close = 7;
         r.start = 2;
     })},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParseCommandLine, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique. "ext keeps its letter case" becomes
                             // "ext_keeps_its_letter_case", so two cases must differ in more than
                             // punctuation.
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

TEST(CommandLineAction, HelpAndVersionBeforeAnythingElse) {
    EXPECT_EQ(commandLineAction({}), CommandLineAction::Run);
    EXPECT_EQ(commandLineAction({"/start=1", "--help"}), CommandLineAction::PrintHelp);
    EXPECT_EQ(commandLineAction({"-h"}), CommandLineAction::PrintHelp);
    // Help wins over version whatever their order.
    EXPECT_EQ(commandLineAction({"--version", "--help"}), CommandLineAction::PrintHelp);
    EXPECT_EQ(commandLineAction({"--version"}), CommandLineAction::PrintVersion);
    // An argument must match as a whole: help inside a folder name, with one dash, or with extra
    // letters does not count.
    EXPECT_EQ(commandLineAction({"/path=--help/x", "-help", "--versions"}), CommandLineAction::Run);
}

TEST(CommandLineHelp, NamesEveryKeyOnALineOfItsOwn) {
    const std::string help = commandLineHelp();
    for (const char* key : {"/resolution=", "/mode=", "/adf ", "/duplex=", "/onefile=", "/ext=",
                            "/path=", "/start=", "/close=", "--help", "--version"}) {
        // The line break and two blanks before the key make sure it starts a help line and is not
        // just mentioned in running text. "/adf " ends in a blank because that key takes no value.
        EXPECT_NE(help.find(std::string("\n  ") + key), std::string::npos) << key;
    }
    EXPECT_EQ(help.back(), '\n');
}

TEST(ColorModeEntry, OnlyOneToThreeSelectAnEntry) {
    EXPECT_EQ(colorModeEntry(1), kBlackWhite);
    EXPECT_EQ(colorModeEntry(2), kGray);
    EXPECT_EQ(colorModeEntry(3), kColor);
    // Values just outside both ends, a negative one and a large one select nothing.
    for (int outside : {0, 4, -1, 100}) {
        EXPECT_EQ(colorModeEntry(outside), std::nullopt) << outside;
    }
}

TEST(FormatEntryFor, FirstEntryHoldingTheUpperCasedValueElseTheLast) {
    const auto& full = fullFormatList();
    EXPECT_EQ(formatEntryFor(full, "pdf"), 3);
    EXPECT_EQ(formatEntryFor(full, "jpg"), 2);
    EXPECT_EQ(formatEntryFor(full, "JPEG"), 2);
    EXPECT_EQ(formatEntryFor(full, "tif"), 5);
    EXPECT_EQ(formatEntryFor(full, "Bmp"), 0);
    // No entry holds "XYZ", so the last index, 5, is returned.
    EXPECT_EQ(formatEntryFor(full, "xyz"), 5);
    // "P" first occurs in "BMP (Windows Bitmap)".
    EXPECT_EQ(formatEntryFor(full, "p"), 0);
    EXPECT_EQ(formatEntryFor(multipageFormatList(), "tif"), 1);
    EXPECT_EQ(formatEntryFor(multipageFormatList(), "jpg"), 1);
    // An empty list has no last entry, which gives -1; a caller must not use that as a position in
    // a list.
    EXPECT_EQ(formatEntryFor({}, "pdf"), -1);
}

TEST(ExtSurvivesFormatRebuild, OnlyTiffAndTif) {
    for (const char* ext : {"tif", "TIFF", "Tif"}) {
        EXPECT_TRUE(extSurvivesFormatRebuild(ext)) << ext;
    }
    // The whole value must match, ignoring case: a trailing blank or one more letter is enough to
    // fail.
    for (const char* ext : {"pdf", "jpg", "tiff ", "tiffs", ""}) {
        EXPECT_FALSE(extSurvivesFormatRebuild(ext)) << ext;
    }
}

TEST(ParseWholeNumber, SignAndDigitsWithin32Bits) {
    EXPECT_EQ(parseWholeNumber("300"), 300);
    // Leading zeros are allowed, which is how the "00" in the command line case above becomes 0.
    EXPECT_EQ(parseWholeNumber("00"), 0);
    EXPECT_EQ(parseWholeNumber("+5"), 5);
    EXPECT_EQ(parseWholeNumber("-5"), -5);
    EXPECT_EQ(parseWholeNumber("2147483647"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit in an int, so the smallest value
    // has no direct int literal.
    EXPECT_EQ(parseWholeNumber("-2147483648"), -2147483647 - 1);
    // The whole text must be a number: a lone sign, blanks on either side, or trailing characters
    // give no value rather than a partial one. 2147483648 is one more than the largest accepted
    // value.
    for (const char* bad : {"", "+", "-", "+-5", "2147483648", " 5", "5 ", "5x", "0x10", "1.5"}) {
        EXPECT_EQ(parseWholeNumber(bad), std::nullopt) << '"' << bad << '"';
    }
}

}  // namespace
}  // namespace norvane::client
