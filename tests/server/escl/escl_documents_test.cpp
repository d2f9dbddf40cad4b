#include "server/escl/escl_documents.h"

#include <gtest/gtest.h>

#include "server/escl/escl_announcement.h"
#include "server/scanner/scanner_access.h"

namespace norvane::server::escl {
namespace {

EsclDevice feederDevice() {
    SourceDescription description;
    description.pixelTypes = {kPixelGray, kPixelRgb};
    description.resolutions = {75, 150, 300};
    description.flatbed = true;
    description.feeder = true;
    description.duplex = false;
    description.width = 8.5;
    description.height = 11.0;
    return {"test:0", "Noname frontend-tester", "/eSCL",
            deviceUuid("Noname frontend-tester", "host"), description};
}

TEST(EsclDocumentsTest, CapabilitiesAsClientsReadThem) {
    const std::string document = capabilitiesDocument(feederDevice());
    for (const char* part :
         {"<scan:ScannerCapabilities xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
          "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\">",
          "<scan:PlatenInputCaps>", "<scan:AdfSimplexInputCaps>",
          "<scan:MaxWidth>2550</scan:MaxWidth>", "<scan:MaxHeight>3300</scan:MaxHeight>",
          "<scan:ColorMode>Grayscale8</scan:ColorMode>", "<scan:ColorMode>RGB24</scan:ColorMode>",
          "<pwg:DocumentFormat>image/png</pwg:DocumentFormat>",
          "<scan:DocumentFormatExt>application/pdf</scan:DocumentFormatExt>",
          "<scan:DiscreteResolution>\n"}) {
        EXPECT_NE(document.find(part), std::string::npos) << part << "\n" << document;
    }
    // Resolutions only as a list; no duplex where the device has none; no lineart it lacks.
    for (const char* absent : {"ResolutionRange", "AdfDuplexInputCaps", "BlackAndWhite1"}) {
        EXPECT_EQ(document.find(absent), std::string::npos) << absent;
    }
    // PNG on the platen only: a feeder client that takes it whenever offered cannot read gray PNG.
    const std::string feeder = document.substr(document.find("<scan:Adf>"));
    EXPECT_EQ(document.find("<pwg:DocumentFormat>image/png"),
              document.rfind("<pwg:DocumentFormat>image/png"));
    EXPECT_EQ(feeder.find("image/png"), std::string::npos) << feeder;
    EXPECT_NE(feeder.find("<pwg:DocumentFormat>image/jpeg"), std::string::npos) << feeder;

    // A duplex device offers its feeder both ways.
    EsclDevice duplex = feederDevice();
    duplex.description.duplex = true;
    const std::string both = capabilitiesDocument(duplex);
    for (const char* part : {"<scan:AdfSimplexInputCaps>", "<scan:AdfDuplexInputCaps>",
                             "<scan:AdfOption>Duplex</scan:AdfOption>"}) {
        EXPECT_NE(both.find(part), std::string::npos) << part;
    }
}

TEST(EsclDocumentsTest, StatusNamesTheFeederOnlyWhenThereIsOne) {
    EXPECT_NE(statusDocument(false, FeederState::Empty, {})
                  .find("<pwg:State>Idle</pwg:State>\n  <scan:AdfState>ScannerAdfEmpty"),
              std::string::npos);
    EXPECT_NE(
        statusDocument(true, FeederState::Loaded, {}).find("<pwg:State>Processing</pwg:State>"),
        std::string::npos);
    EXPECT_EQ(statusDocument(false, FeederState::None, {}).find("AdfState"), std::string::npos);
}

TEST(EsclAnnouncementTest, UuidIsNameBasedAndStable) {
    const std::string uuid = deviceUuid("test:0", "scanhost");
    EXPECT_EQ(uuid, deviceUuid("test:0", "scanhost"));
    EXPECT_NE(uuid, deviceUuid("test:1", "scanhost"));
    EXPECT_NE(uuid, deviceUuid("test:0", "otherhost"));
    ASSERT_EQ(uuid.size(), 36U);
    EXPECT_EQ(uuid[14], '5') << "version 5";
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << "RFC 4122 variant";
}

TEST(EsclAnnouncementTest, TxtValuesPerDevice) {
    EsclDevice second = feederDevice();
    second.name = "test:1";
    second.basePath = "/eSCL/2";
    second.description.duplex = true;
    second.description.pixelTypes = {kPixelBlackWhite};
    const auto announcements = esclAnnouncements({feederDevice(), second});
    ASSERT_EQ(announcements.size(), 2U);
    using Txt = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(announcements[0].serviceName, "Norvane Noname frontend-tester");
    EXPECT_EQ(announcements[0].txt, (Txt{{"txtvers", "1"},
                                         {"rs", "eSCL"},
                                         {"ty", "Noname frontend-tester"},
                                         {"uuid", feederDevice().uuid},
                                         {"vers", "2.63"},
                                         {"pdl", "image/jpeg,image/png,application/pdf"},
                                         {"cs", "grayscale,color"},
                                         {"is", "platen,adf"},
                                         {"duplex", "F"},
                                         {"note", ""}}));
    const Txt& other = announcements[1].txt;
    EXPECT_EQ(other[1], (std::pair<std::string, std::string>{"rs", "eSCL/2"}));
    EXPECT_EQ(other[6].second, "binary");
    EXPECT_EQ(other[7].second, "platen,adf,duplex");
    EXPECT_EQ(other[8].second, "T");
}

}  // namespace
}  // namespace norvane::server::escl
