/*
 * Feeds parseScanSettings() whole request bodies and checks what it reads or refuses.
 * settingsDocument() wraps the elements of a case in a root that declares both namespaces, so that
 * a case shows only what it is about; bodies with another root, or none, are written out in full.
 * A good body gives settings, with defaults for what it leaves out; a bad one gives no settings
 * and a reason in error.
 */
#include "server/escl/scan_settings_xml.h"

#include <gtest/gtest.h>

#include <string>

namespace norvane::server::escl {
namespace {

using scanning::ColorMode;
using scanning::InputSource;

// The prefixes are parameters because a client may choose its own, while the two namespace
// addresses stay the same. The elements in inner have to use the prefixes passed here.
std::string settingsDocument(const std::string& inner, const std::string& scan = "scan",
                             const std::string& pwg = "pwg") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + scan + ":ScanSettings xmlns:" + scan +
           "=\"http://schemas.hp.com/imaging/escl/2011/05/03\" xmlns:" + pwg +
           "=\"http://www.pwg.org/schemas/2010/12/sm\">" + inner + "</" + scan + ":ScanSettings>";
}

TEST(ScanSettingsTest, ReadsWhatSaneAirscanSends) {
    std::string error;
    const auto settings = parseScanSettings(
        settingsDocument("<pwg:Version>2.0</pwg:Version><scan:Intent>Document</scan:Intent>"
                         "<pwg:ScanRegions><pwg:ScanRegion>"
                         "<pwg:ContentRegionUnits>escl:ThreeHundredthsOfInches</"
                         "pwg:ContentRegionUnits>"
                         "<pwg:XOffset>118</pwg:XOffset><pwg:YOffset>236</pwg:YOffset>"
                         "<pwg:Width>591</pwg:Width><pwg:Height>709</pwg:Height>"
                         "</pwg:ScanRegion></pwg:ScanRegions>"
                         "<pwg:InputSource>Feeder</pwg:InputSource>"
                         "<scan:ColorMode>Grayscale8</scan:ColorMode>"
                         "<pwg:DocumentFormat>image/png</pwg:DocumentFormat>"
                         "<scan:XResolution>300</scan:XResolution>"
                         "<scan:YResolution>300</scan:YResolution>"
                         "<scan:Duplex>true</scan:Duplex>"),
        error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->source, InputSource::Feeder);
    EXPECT_TRUE(settings->duplex);
    EXPECT_EQ(settings->colorMode, ColorMode::Grayscale8);
    EXPECT_EQ(settings->documentFormat, "image/png");
    EXPECT_EQ(settings->xResolution, 300);
    // Stops the test where there is no region, as the lines below dereference it.
    ASSERT_TRUE(settings->region);
    // The region is sent in three hundredths of an inch and expected back unscaled: the Width of
    // 591 is 591 / 300 = 1.97 inches.
    EXPECT_EQ(settings->region->x, 118);
    EXPECT_EQ(settings->region->y, 236);
    EXPECT_EQ(settings->region->width, 591);
    EXPECT_EQ(settings->region->height, 709);
}

TEST(ScanSettingsTest, OtherPrefixesAndLeftOutElements) {
    std::string error;
    const auto settings =
        parseScanSettings(settingsDocument("<p:DocumentFormat>image/jpeg</p:DocumentFormat>"
                                           "<s:DocumentFormatExt>application/pdf</"
                                           "s:DocumentFormatExt>",
                                           "s", "p"),
                          error);
    ASSERT_TRUE(settings) << error;
    // Source, colour mode, resolution and region were not sent, so these checks fix the defaults:
    // platen, RGB24, 300 and no region. A missing region is accepted, unlike one of zero width,
    // which is refused further down.
    EXPECT_EQ(settings->source, InputSource::Platen);
    EXPECT_EQ(settings->colorMode, ColorMode::RGB24);
    EXPECT_EQ(settings->documentFormat, "application/pdf") << "DocumentFormatExt wins";
    EXPECT_EQ(settings->xResolution, 300);
    EXPECT_FALSE(settings->region);
}

// Sources as the protocol names them and as some clients name them for people.
TEST(ScanSettingsTest, TakesTheSourcesByEveryNameClientsSend) {
    const struct {
        const char* name;
        InputSource source;
    } cases[] = {{"Platen", InputSource::Platen},
                 {"Flatbed", InputSource::Platen},
                 {"Feeder", InputSource::Feeder},
                 {"Adf", InputSource::Feeder}};
    for (const auto& c : cases) {
        std::string error;
        const auto settings = parseScanSettings(
            settingsDocument(std::string("<pwg:InputSource>") + c.name + "</pwg:InputSource>"),
            error);
        // A failed row ends the whole test, since settings is dereferenced next; the message names
        // the row.
        ASSERT_TRUE(settings) << c.name << ": " << error;
        EXPECT_EQ(settings->source, c.source) << c.name;
    }
}

TEST(ScanSettingsTest, RefusesWhatIsNoSoundRequest) {
    // Numbers have to be present, whole and not negative, and 99999999999 does not fit in 32 bits.
    // The cut at 150 characters falls inside the second namespace address of the root, so not even
    // the opening tag is complete. A region needs units the parser knows and a size above zero.
    // The last row names a local file as an entity, and the body has to be refused rather than the
    // entity filled in.
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"empty", ""},
        {"not XML", "ScanSettings please"},
        {"cut off", settingsDocument("<scan:XResolution>300</scan:XResolution>").substr(0, 150)},
        {"another document", "<scan:ScannerStatus xmlns:scan=\"x\"/>"},
        {"negative resolution", settingsDocument("<scan:XResolution>-300</scan:XResolution>")},
        {"huge resolution", settingsDocument("<scan:XResolution>99999999999</scan:XResolution>")},
        {"fraction", settingsDocument("<scan:XResolution>300.5</scan:XResolution>")},
        {"empty number", settingsDocument("<scan:YResolution></scan:YResolution>")},
        {"unknown source", settingsDocument("<pwg:InputSource>Camera</pwg:InputSource>")},
        {"unknown colour mode", settingsDocument("<scan:ColorMode>CMYK32</scan:ColorMode>")},
        {"region in millimetres",
         settingsDocument("<pwg:ScanRegion><pwg:ContentRegionUnits>escl:Millimeters</"
                          "pwg:ContentRegionUnits><pwg:Width>10</pwg:Width><pwg:Height>10</"
                          "pwg:Height></pwg:ScanRegion>")},
        {"empty region", settingsDocument("<pwg:ScanRegion><pwg:Width>0</pwg:Width>"
                                          "<pwg:Height>10</pwg:Height></pwg:ScanRegion>")},
        {"entity from outside",
         "<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<scan:ScanSettings xmlns:scan=\"x\"><scan:ColorMode>&x;</scan:ColorMode>"
         "</scan:ScanSettings>"},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so that a reason left by an earlier row cannot pass for this one's.
        std::string error;
        EXPECT_FALSE(parseScanSettings(c.body, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

}  // namespace
}  // namespace norvane::server::escl
