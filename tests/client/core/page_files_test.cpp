/*
 * Checks the rules by which scanned pages get their TIFF compression code and their file names. A
 * time stamp is first made fit for a file name, then joined with folder, page number and type; a
 * further number is added when a name needs one. Both the regional and the sortable form are
 * covered, including how they sort.
 */
#include "client/core/page_files.h"

#include <gtest/gtest.h>

#include <ctime>

namespace norvane::client {
namespace {

// The text has to match exactly. An empty text, another letter case or a trailing space all fall
// back to 1, the code for no compression.
TEST(TiffCompressionCodeTest, EntryTextsExactly) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"No compression", 1},    {"CCITT Huffman RLE", 2},
        {"CCITT Group 3 fax", 3}, {"CCITT Group 4 fax", 4},
        {"LZW compression", 5},   {"JPEG DCT", 7},
        {"Generic RLE", 32773},   {"", 1},
        {"lzw compression", 1},   {"LZW compression ", 1},
    };
    for (const auto& [text, code] : cases) {
        EXPECT_EQ(TiffCompressionCode(text), code) << '"' << text << '"';
    }
}

TEST(PageFileNameTest, StampsAndNameForms) {
    EXPECT_EQ(nameStamp("13.12.2008 14:22:01"), "13.12.2008 14-22-01");
    EXPECT_EQ(nameStamp("12/13/2008 2:22:01 PM"), "12-13-2008 2-22-01 PM");

    const std::string stamp = "13.12.2008 14-22-01";
    // The single-job name turns the type into lower case, while the feeder names below keep it as
    // given.
    EXPECT_EQ(singleJobFileName("/scans", stamp, "TIF"), "/scans/img_13.12.2008 14-22-01.tif");
    EXPECT_EQ(feederPageFileName("/scans", 2, stamp, "TIF"),
              "/scans/img-2_13.12.2008 14-22-01.TIF");
    EXPECT_EQ(feederDocumentFileName("/scans", stamp, "PDF"), "/scans/img_13.12.2008 14-22-01.PDF");
    // The folder is used as typed: a trailing separator gives two in a row.
    EXPECT_EQ(singleJobFileName("/scans/", stamp, "JPG"), "/scans//img_13.12.2008 14-22-01.jpg");

    EXPECT_EQ(numberedFileName("/s/img_1.2.2008 1-02-03.pdf", 1), "/s/img_1.2.2008 1-02-03.pdf");
    EXPECT_EQ(numberedFileName("/s/img_1.2.2008 1-02-03.pdf", 2),
              "/s/img_1.2.2008 1-02-03 (2).pdf");
    // The dot in the folder name must not be taken for the start of an extension, so the number
    // goes to the end.
    EXPECT_EQ(numberedFileName("/s.d/noext", 3), "/s.d/noext (3)");
}

TEST(PageFileNameTest, SortableNamesSortByTimeThenPage) {
    std::tm local{};
    local.tm_year = 2027 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 4;
    local.tm_hour = 18;
    local.tm_min = 26;
    local.tm_sec = 44;
    // A negative value lets mktime work out whether daylight saving applies, so the hour stays 18
    // in the local zone.
    local.tm_isdst = -1;
    const std::string stamp = sortableStamp(std::mktime(&local));
    EXPECT_EQ(stamp, "2027-01-04_18-26-44");
    EXPECT_EQ(singleJobFileName("/scans", stamp, "JPG"), "/scans/img_2027-01-04_18-26-44.jpg");
    EXPECT_EQ(sortableFeederPageFileName("/scans", 7, stamp, "JPG"),
              "/scans/img_2027-01-04_18-26-44_007.JPG");
    // The tenth page sorts after the ninth, as it does not in the regional names.
    EXPECT_LT(sortableFeederPageFileName("/s", 9, stamp, "PNG"),
              sortableFeederPageFileName("/s", 10, stamp, "PNG"));
    // Without padding "10" sorts before "9", because the characters are compared one by one.
    EXPECT_GT(feederPageFileName("/s", 9, stamp, "PNG"),
              feederPageFileName("/s", 10, stamp, "PNG"));
}

}  // namespace
}  // namespace norvane::client
