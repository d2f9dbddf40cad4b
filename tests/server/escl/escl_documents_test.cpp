/*
 * Checks what the eSCL side tells its clients: the capabilities and status XML, and the network
 * announcements with their TXT records. The tests build on feederDevice(), a scanner with a
 * flatbed and a one-sided feeder, and change copies of it where a case needs duplex, another port
 * or another path. The XML is searched for fragments, so line breaks and spacing inside a fragment
 * count, while the first device's TXT records are compared whole and in order.
 */
#include "server/escl/escl_documents.h"

#include <gtest/gtest.h>

#include "server/escl/escl_announcement.h"
#include "server/scanner/scanner_access.h"
#include "server/scanning/device_uuid.h"

namespace norvane::server::escl {
namespace {

// The uuid is derived from the title and a host name. port is not set here and keeps its default,
// so a test that wants a device on its own port has to set it.
scanning::ServedDevice feederDevice() {
    SourceDescription description;
    description.pixelTypes = {kPixelGray, kPixelRgb};
    description.resolutions = {75, 150, 300};
    description.flatbed = true;
    description.feeder = true;
    description.duplex = false;
    // In inches: at 300 units to the inch, 8.5 becomes the MaxWidth of 2550 and 11.0 the MaxHeight
    // of 3300 that the first test looks for.
    description.width = 8.5;
    description.height = 11.0;
    description.vendor = "Noname";
    description.model = "frontend-tester";
    return {"test:0", "Noname frontend-tester", "/eSCL",
            scanning::deviceUuid("Noname frontend-tester", "host"), description};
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
    for (const char* absent :
         {"ResolutionRange", "AdfDuplexInputCaps", "BlackAndWhite1", "AdminURI", "IconURI"}) {
        EXPECT_EQ(document.find(absent), std::string::npos) << absent;
    }
    // The links appear only when they are given: the call above passed none, and its document must
    // lack both elements. Here they have to follow the UUID directly, in this order.
    const std::string linked =
        capabilitiesDocument(feederDevice(), {"http://h:8911/eSCL/", "http://h:8911/eSCL/Icon"});
    EXPECT_NE(linked.find("<scan:UUID>" + feederDevice().uuid +
                          "</scan:UUID>\n  <scan:AdminURI>http://h:8911/eSCL/</scan:AdminURI>\n"
                          "  <scan:IconURI>http://h:8911/eSCL/Icon</scan:IconURI>"),
              std::string::npos)
        << linked;

    // All the formats of one kind, then all of the other, as the schema orders them.
    const std::size_t platenFormats = document.find("<scan:DocumentFormats>");
    const std::string platen =
        document.substr(platenFormats, document.find("</scan:DocumentFormats>") - platenFormats);
    // The last element of the first kind has to stand before the first of the second, so the kinds
    // are not mixed. Were the second kind missing, find() would give npos and this would still
    // pass; the loop below catches that.
    EXPECT_LT(platen.rfind("<pwg:DocumentFormat>"), platen.find("<scan:DocumentFormatExt>"))
        << platen;
    for (const char* format : {"image/jpeg", "image/png", "application/pdf"}) {
        EXPECT_NE(platen.find(std::string("<scan:DocumentFormatExt>") + format), std::string::npos)
            << format;
    }

    // PNG on the platen only: a feeder client that takes it whenever offered cannot read gray PNG.
    const std::string feeder = document.substr(document.find("<scan:Adf>"));
    // First and last match at the same place means there is a single one; the fragment loop at the
    // top already made sure that there is at least one.
    EXPECT_EQ(document.find("<pwg:DocumentFormat>image/png"),
              document.rfind("<pwg:DocumentFormat>image/png"));
    EXPECT_EQ(feeder.find("image/png"), std::string::npos) << feeder;
    EXPECT_NE(feeder.find("<pwg:DocumentFormat>image/jpeg"), std::string::npos) << feeder;

    // A duplex device offers its feeder both ways.
    scanning::ServedDevice duplex = feederDevice();
    duplex.description.duplex = true;
    const std::string both = capabilitiesDocument(duplex);
    for (const char* part : {"<scan:AdfSimplexInputCaps>", "<scan:AdfDuplexInputCaps>",
                             "<scan:AdfOption>Duplex</scan:AdfOption>"}) {
        EXPECT_NE(both.find(part), std::string::npos) << part;
    }
}

TEST(EsclDocumentsTest, StatusNamesTheFeederOnlyWhenThereIsOne) {
    // The first argument tells whether the scanner is busy: false shows as Idle, true as
    // Processing. An empty feeder is still reported, while FeederState::None leaves its element
    // out altogether.
    EXPECT_NE(statusDocument(false, FeederState::Empty, {})
                  .find("<pwg:State>Idle</pwg:State>\n  <scan:AdfState>ScannerAdfEmpty"),
              std::string::npos);
    EXPECT_NE(
        statusDocument(true, FeederState::Loaded, {}).find("<pwg:State>Processing</pwg:State>"),
        std::string::npos);
    EXPECT_EQ(statusDocument(false, FeederState::None, {}).find("AdfState"), std::string::npos);
}

TEST(EsclAnnouncementTest, EachDeviceOnItsOwnPortOverHttpAndHttps) {
    scanning::ServedDevice first = feederDevice();
    first.port = 8911;
    // A device whose own port could not be bound is announced on the base port at its path.
    scanning::ServedDevice second = feederDevice();
    // port stays unset on this device, which is what sends it to the base port 8910 below.
    second.name = "test:1";
    second.basePath = "/eSCL/2";
    second.description.duplex = true;
    second.description.pixelTypes = {kPixelBlackWhite};
    const auto announcements = esclAnnouncements({first, second}, 8910, "scanhost.local", true);
    // Two devices over two protocols: the first over HTTP and HTTPS at 0 and 1, then the second
    // over HTTP at 2. Asserting the count keeps the indexing below in range.
    ASSERT_EQ(announcements.size(), 4U);
    using Txt = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(announcements[0].type, "_uscan._tcp");
    EXPECT_EQ(announcements[0].serviceName, "Norvane Noname frontend-tester");
    EXPECT_EQ(announcements[0].port, 8911);
    EXPECT_EQ(announcements[0].txt,
              (Txt{{"txtvers", "1"},
                   {"rs", "eSCL"},
                   {"ty", "Noname frontend-tester"},
                   {"mfg", "Noname"},
                   {"mdl", "frontend-tester"},
                   {"uuid", feederDevice().uuid},
                   {"vers", "2.63"},
                   {"pdl", "image/jpeg,image/png,application/pdf"},
                   {"cs", "grayscale,color"},
                   {"is", "platen,adf"},
                   {"duplex", "F"},
                   {"adminurl", "http://scanhost.local:8911/"},
                   {"representation", "http://scanhost.local:8911/eSCL/ScannerIcon"},
                   {"note", ""}}));
    // The same service over HTTPS, on the same port, with HTTPS links.
    EXPECT_EQ(announcements[1].type, "_uscans._tcp");
    EXPECT_EQ(announcements[1].port, 8911);
    // Positions 11 and 12 are adminurl and representation; all the rest, the uuid included, has to
    // be the same over both protocols.
    Txt secure = announcements[0].txt;
    secure[11].second = "https://scanhost.local:8911/";
    secure[12].second = "https://scanhost.local:8911/eSCL/ScannerIcon";
    EXPECT_EQ(announcements[1].txt, secure);

    // On the base port the path tells devices apart, so rs and both links carry eSCL/2, whereas
    // the first device's adminurl is the bare root of its own port. Positions 8, 9 and 10 are cs,
    // is and duplex.
    const Txt& other = announcements[2].txt;
    EXPECT_EQ(announcements[2].port, 8910);
    EXPECT_EQ(other[1], (std::pair<std::string, std::string>{"rs", "eSCL/2"}));
    EXPECT_EQ(other[8].second, "binary");
    EXPECT_EQ(other[9].second, "platen,adf,duplex");
    EXPECT_EQ(other[10].second, "T");
    EXPECT_EQ(other[11].second, "http://scanhost.local:8910/eSCL/2/");
    EXPECT_EQ(other[12].second, "http://scanhost.local:8910/eSCL/2/ScannerIcon");

    // Without HTTPS one announcement for each device remains.
    EXPECT_EQ(esclAnnouncements({first, second}, 8910, "scanhost.local", false).size(), 2U);
}

}  // namespace
}  // namespace norvane::server::escl
