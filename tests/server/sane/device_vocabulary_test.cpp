/*
 * Checks how pixel types and paper sources are matched to the names a SANE backend offers. The
 * lookups return the name exactly as the backend spells it, or an empty string when nothing in the
 * list fits.
 */
#include "server/sane/device_vocabulary.h"

#include <gtest/gtest.h>

#include "server/scanner/scanner_access.h"

// Mode and source lists as real backends offer them.
namespace norvane::server {
namespace {

TEST(DeviceVocabularyTest, EachPixelTypeFindsThePlainestModeOfItsKind) {
    struct Case {
        std::vector<std::string> modes;
        std::string blackWhite;
        std::string gray;
        std::string colour;
    };
    // A plain name wins over a variant wherever it stands in the list: "24bit Color" over "24bit
    // Color[Fast]", "Gray" over "16bit Gray". A variant is still taken when it is the only one of
    // its kind, as with "Halftone" or "48bit Color". A missing gray mode is not replaced by a
    // colour one.
    const Case cases[] = {
        {{"Lineart", "Gray", "Color"}, "Lineart", "Gray", "Color"},
        {{"Halftone", "Lineart", "Gray", "Color"}, "Lineart", "Gray", "Color"},
        {{"Binary", "Gray", "Color"}, "Binary", "Gray", "Color"},
        {{"Black & White", "Gray[Error Diffusion]", "True Gray", "24bit Color[Fast]",
          "24bit Color"},
         "Black & White",
         "True Gray",
         "24bit Color"},
        {{"Lineart", "Dithered", "Gray", "12bit Gray", "16bit Gray", "Color", "48bit Color"},
         "Lineart",
         "Gray",
         "Color"},
        {{"LINEART", "GRAYSCALE", "COLOUR"}, "LINEART", "GRAYSCALE", "COLOUR"},
        {{"Gray", "Color"}, "", "Gray", "Color"},
        {{"Halftone", "48bit Color"}, "Halftone", "", "48bit Color"},
        {{}, "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modeFor(kPixelBlackWhite, c.modes), c.blackWhite) << c.modes.size();
        EXPECT_EQ(modeFor(kPixelGray, c.modes), c.gray) << c.modes.size();
        EXPECT_EQ(modeFor(kPixelRgb, c.modes), c.colour) << c.modes.size();
    }
}

TEST(DeviceVocabularyTest, SourcesAreFlatbedFeederForOneSideOrBoth) {
    struct Case {
        std::vector<std::string> sources;
        std::string flatbed;
        std::string oneSide;
        std::string bothSides;
    };
    // A back-side feeder does not serve for one-sided scans, so "ADF Back" with "ADF Duplex"
    // leaves that answer empty. Card, film and slide sources are not taken for the document
    // feeder, and "Normal" counts as the flatbed.
    const Case cases[] = {
        {{"Flatbed", "Automatic Document Feeder", "Transparency Unit"},
         "Flatbed",
         "Automatic Document Feeder",
         ""},
        {{"Transparency Unit", "FlatBed", "ADF"}, "FlatBed", "ADF", ""},
        {{"Document Table", "ADF"}, "Document Table", "ADF", ""},
        {{"ADF Back", "ADF Front", "ADF Duplex"}, "", "ADF Front", "ADF Duplex"},
        {{"ADF Back", "ADF Duplex"}, "", "", "ADF Duplex"},
        {{"Flatbed", "ADF", "Duplex"}, "Flatbed", "ADF", "Duplex"},
        {{"FlatBed", "Automatic Document Feeder(left aligned)",
          "Automatic Document Feeder(left aligned,Duplex)"},
         "FlatBed",
         "Automatic Document Feeder(left aligned)",
         "Automatic Document Feeder(left aligned,Duplex)"},
        {{"Normal", "ADF Front", "Card Front"}, "Normal", "ADF Front", ""},
        {{"Flatbed", "Film Strip", "Slide"}, "Flatbed", "", ""},
    };
    for (const Case& c : cases) {
        // Names the case by its first source, so every list in the table needs at least one entry.
        SCOPED_TRACE(c.sources.front());
        EXPECT_EQ(flatbedSource(c.sources), c.flatbed);
        EXPECT_EQ(feederSource(c.sources, false), c.oneSide);
        EXPECT_EQ(feederSource(c.sources, true), c.bothSides);
    }
}

}  // namespace
}  // namespace norvane::server
