#include "server/delivery/name_pattern.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "server/delivery/file_counter.h"
#include "server/delivery/ready_destination.h"

namespace norvane::server::delivery {
namespace {

namespace fs = std::filesystem;

NameFacts someFacts() {
    NameFacts facts;
    facts.time.tm_year = 2027 - 1900;
    facts.time.tm_mon = 0;
    facts.time.tm_mday = 5;
    facts.time.tm_hour = 10;
    facts.time.tm_min = 15;
    facts.time.tm_sec = 7;
    facts.number = 42;
    facts.scanner = "Fujitsu fi-7160";
    facts.destination = "Office";
    facts.page = 3;
    return facts;
}

TEST(NamePatternTest, FillsEveryField) {
    struct Case {
        const char* pattern;
        const char* scanner;
        const char* expected;
    };
    const Case cases[] = {
        {"{yyyy}/{mm}/scan-{yyyy}{mm}{dd}-{HHMMSS}-{n}.pdf", "Fujitsu fi-7160",
         "2027/01/scan-20270105-101507-42.pdf"},
        {"{yy}{mm}{dd}_{n:5}_p{page:2}.jpg", "Fujitsu fi-7160", "270105_00042_p03.jpg"},
        {"{HH}h{MM}m{SS}s-{page}.png", "Fujitsu fi-7160", "10h15m07s-3.png"},
        {"{scanner}/{destination}-{{x}}.pdf", "Fujitsu fi-7160", "Fujitsu fi-7160/Office-{x}.pdf"},
        // What a device's name brings in cannot leave the folder, hide the file or name a
        // character that shares refuse.
        {"{scanner}.pdf", "../etc/pass:wd", "_._etc_pass_wd.pdf"},
        {"{scanner}/x.pdf", "", "_/x.pdf"},
        {"{scanner}.pdf", "a\nb*c", "a_b_c.pdf"},
    };
    for (const Case& c : cases) {
        NameFacts facts = someFacts();
        facts.scanner = c.scanner;
        EXPECT_EQ(NamePattern::parse(c.pattern, NamePattern::Use::FileName).expand(facts),
                  c.expected)
            << c.pattern;
    }
}

TEST(NamePatternTest, RefusesUnsafeOrBrokenPatternsWhenRead) {
    const char* const refused[] = {
        "",
        "/srv/scans/{n}.pdf",
        "../{n}.pdf",
        "a/../b.pdf",
        "{yyyy}/../{n}.pdf",
        "a//b.pdf",
        "a/",
        "./x.pdf",
        ".x.pdf",
        "._{n}.pdf",
        "a/.x/b.pdf",
        "x:y.pdf",
        "a\\b.pdf",
        "x*.pdf",
        "x?.pdf",
        "x|y.pdf",
        "tab\tname.pdf",
        "{nn}.pdf",
        "{yyy}.pdf",
        "{}.pdf",
        "{n.pdf",
        "n}.pdf",
        "{scanner:3}.pdf",
        "{n:0}.pdf",
        "{n:13}.pdf",
    };
    for (const char* pattern : refused) {
        try {
            NamePattern::parse(pattern, NamePattern::Use::FileName);
            ADD_FAILURE() << "taken: " << pattern;
        } catch (const PatternError& error) {
            EXPECT_NE(std::string(error.what()).find("name pattern"), std::string::npos);
        }
    }
}

TEST(NamePatternTest, TextKeepsToOneLine) {
    EXPECT_THROW(NamePattern::parse("Scan\r\nBcc: x@example.org", NamePattern::Use::Text),
                 PatternError);
    NameFacts facts = someFacts();
    facts.scanner = "Evil\r\nBcc: x@example.org";
    const auto subject = NamePattern::parse("Scan {n} from {scanner}", NamePattern::Use::Text);
    EXPECT_EQ(subject.expand(facts), "Scan 42 from Evil  Bcc: x@example.org");
}

TEST(NamePatternTest, TheFormatGivesTheExtension) {
    struct Case {
        const char* pattern;
        FileFormat format;
        const char* expected;  // null: refused
    };
    const Case cases[] = {
        {"scan-{n}", FileFormat::Jpeg, "scan-42.jpg"},
        {"scan-{n}.PDF", FileFormat::Pdf, "scan-42.PDF"},
        {"scan-{n}.tiff", FileFormat::Tiff, "scan-42.tiff"},
        {"v1.5/scan-{n}", FileFormat::Png, "v1.5/scan-42.png"},
        {"scan-{n}.v1", FileFormat::Pdf, "scan-42.v1.pdf"},
        {"scan-{n}.pdf", FileFormat::Png, nullptr},
    };
    for (const Case& c : cases) {
        Destination destination;
        destination.name = "Archive";
        destination.path = "/srv/scans";
        destination.format = c.format;
        destination.namePattern = c.pattern;
        if (c.expected == nullptr) {
            EXPECT_THROW(prepareDestination(destination), DestinationError) << c.pattern;
        } else {
            EXPECT_EQ(prepareDestination(destination).name.expand(someFacts()), c.expected);
        }
    }
}

// A file handed over in another format than the destination's (an archive gets a Norvane
// client's BMP or JPEG) is named and sent as what it is, never after the destination's format.
TEST(NamePatternTest, AFileKeepsTheExtensionAndTypeOfItsOwnFormat) {
    struct Case {
        const char* name;
        const char* file;
        const char* named;
        const char* type;
    };
    const Case cases[] = {
        {"2027/01/scan-7.pdf", "/tmp/job/1.pdf", "2027/01/scan-7.pdf", "application/pdf"},
        {"2027/01/scan-7.pdf", "/tmp/job/1.bmp", "2027/01/scan-7.bmp", "image/bmp"},
        {"scan-7.jpeg", "/tmp/job/temp.JPG", "scan-7.jpeg", "image/jpeg"},
        {"scan-7.tif", "/tmp/job/1.tiff", "scan-7.tif", "image/tiff"},
        {"scan-7.png", "/tmp/job/1.gif", "scan-7.gif", "image/gif"},
        {"v1.2/scan-7.pdf", "/tmp/job/page", "v1.2/scan-7.pdf", "application/pdf"},
        {"scan-7.pdf", "/tmp/job/notes.txt", "scan-7.pdf", "application/pdf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withExtensionOf(c.name, c.file), c.named) << c.file;
        EXPECT_EQ(mediaTypeOfName(withExtensionOf(c.name, c.file)), c.type) << c.file;
    }
    EXPECT_EQ(mediaTypeOfName("readme"), "application/octet-stream");
}

TEST(FileCountersTest, NumbersNeverRepeatAcrossARestart) {
    const fs::path file =
        fs::temp_directory_path() / ("norvane-counters-" + std::to_string(::getpid()));
    fs::remove(file);
    {
        FileCounters counters(file);
        EXPECT_EQ(counters.take("Office"), 1u);
        EXPECT_EQ(counters.take("Office"), 2u);
        EXPECT_EQ(counters.take("Mail to Anna"), 1u);
    }
    FileCounters restarted(file);
    EXPECT_EQ(restarted.take("Office"), 3u);
    EXPECT_EQ(restarted.take("Mail to Anna"), 2u);
    EXPECT_EQ(restarted.take("New"), 1u);
    fs::remove(file);
}

}  // namespace
}  // namespace norvane::server::delivery
