#include "server/sane/sane_scanner.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/trace.h"
#include "tests/common/captured_standard_error.h"
#include "tests/eventually.h"
#include "tests/server/imaging/external_tool.h"

// SANE's own `test` backend, chosen by the SANE_CONFIG_DIR of the test environment: test:0 and
// test:1, gray and colour, 1 to 1200 dpi, 200 x 200 mm, a feeder that is empty after 10 pages.
namespace norvane::server {
namespace {

using testing::runCommand;
using testing::runTool;
using testing::ToolResult;
using namespace std::chrono_literals;

// 200 mm is about 7.874 inches; the scanner's geometry is in inches, the device's in millimetres.
constexpr double kSurfaceInches = 200 / 25.4;

// Whether an independent reader takes the file (ImageMagick is not allowed to read PDF here).
bool readable(const std::filesystem::path& file) {
    return runTool(file.extension() == ".pdf" ? "pdfinfo" : "identify", file).exitCode == 0;
}

// Gives each test its own scanner, report list and scratch folder. The scanner is still alive
// while TearDown removes the folder, since members are destroyed only after it.
class SaneScannerTest : public ::testing::Test {
  protected:
    SaneScannerTest() : scanner([this](const std::string& text) { reports.push_back(text); }) {}

    // test:0 with a small, quick page: `widthInches` x `heightInches` at `dpi`.
    void openSmall(std::int32_t pixelType = kPixelGray, double dpi = 50, double widthInches = 1,
                   double heightInches = 0.5) {
        // This can be called again while a source is open, as the tests that loop over cases do.
        // An ASSERT in here returns from this helper only, so the calling test carries on and
        // fails at its own checks.
        scanner.applyConnectionPresets();
        ASSERT_TRUE(scanner.openSource("test:0"));
        scanner.setPixelType(pixelType);
        scanner.setResolution(dpi);
        scanner.setScanArea(0, 0, widthInches, heightInches);
    }

    // The returned picture belongs to the fixture and lasts only until the next call, which
    // replaces it. Use it at once or finish with it before looking at another image. It is null
    // when the file could not be read back.
    PIX* pixOf(ImageHandle image) {
        // The layer keeps the pixels; a BMP round trip through the file writer shows them.
        const auto path = folder() / "look.bmp";
        EXPECT_TRUE(scanner.writeBitmapFile(image, path));
        looked_.reset(pixRead(path.c_str()));
        return looked_.get();
    }

    std::filesystem::path folder() {
        // The process id keeps test processes that run side by side out of each other's files.
        const auto path =
            std::filesystem::temp_directory_path() / ("norvane-sane-" + std::to_string(::getpid()));
        // Creating a folder that already exists is no error, so every caller can ask for it
        // without checking. TearDown relies on this too: for a test that wrote nothing, the folder
        // is made and then removed.
        std::filesystem::create_directories(path);
        return path;
    }

    void TearDown() override { std::filesystem::remove_all(folder()); }

    // Declared before the scanner, whose callback writes into it, so it is built first and
    // destroyed last.
    std::vector<std::string> reports;
    SaneScanner scanner;

  private:
    // Owns the picture that pixOf hands out as a plain pointer.
    PixPtr looked_;
};

// Each listed name must open as it stands, and closing must go back to the open source manager,
// not all the way to nothing loaded. No connection presets are applied here, so listing and
// opening work without them.
TEST_F(SaneScannerTest, ListsTheSaneDeviceNamesThatOpenTakes) {
    ASSERT_TRUE(scanner.listSources());
    EXPECT_EQ(scanner.state(),
              kStateNothingLoaded);  // a listing between connections changes nothing
    std::vector<std::string> names;
    while (auto name = scanner.nextSourceName()) {
        names.push_back(*name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"test:0", "test:1"}));
    // The loop has already met the end of the list once; asking again must still give nothing and
    // not start the list over.
    EXPECT_EQ(scanner.nextSourceName(), std::nullopt);
    for (const auto& name : names) {
        EXPECT_TRUE(scanner.openSource(name));
        EXPECT_EQ(scanner.state(), kStateSourceOpen);
        EXPECT_TRUE(scanner.closeSource());
        EXPECT_EQ(scanner.state(), kStateSourceManagerOpen);
    }
}

// The failed open comes while test:0 is open, and the state afterwards shows that test:0 was
// closed as well. A client can therefore not go on scanning from the old device after asking for
// another one.
TEST_F(SaneScannerTest, AFailedOpenLeavesNothingOpenAndRecordsWhy) {
    scanner.applyConnectionPresets();
    ASSERT_TRUE(scanner.openSource("test:0"));
    EXPECT_FALSE(scanner.openSource("nosuch:device"));
    EXPECT_EQ(scanner.state(), kStateSourceManagerOpen);
    EXPECT_EQ(scanner.acquireToMemory(), kNoImage);
    EXPECT_FALSE(scanner.closeSource());
    EXPECT_TRUE(scanner.errorPending());
    scanner.reportError("Unable to scan.");
    // Exactly one report: the failed open, acquisition and close recorded or returned their
    // failure without reporting it. The text still gives the open as the reason, so the later
    // calls did not replace it.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Unable to scan. (Cannot open nosuch:device: "), std::string::npos)
        << reports[0];
    EXPECT_FALSE(scanner.errorPending());
}

// Names from the network reach sane_open only when SANE lists them: SANE's dll layer would load
// any installed backend a prefix names (listed in dll.conf or not), and the eSCL backend would
// contact the address in the name, or crash without its configuration file.
TEST_F(SaneScannerTest, OnlyListedDevicesAreOpened) {
    // Near misses count as much as foreign names. A trailing space, a backend name without a
    // device and a number beyond the listed test:0 and test:1 must all fail, so a name has to
    // match a listed one exactly.
    const std::string refused[] = {
        "",        "pnm:0", "escl:http://127.0.0.1:1/", "test:7",
        "test:0 ", "test",  std::string(16000, 'x'),
    };
    for (const auto& name : refused) {
        // The presets also drop the error of the previous connection, so the pending error checked
        // below belongs to this name.
        scanner.applyConnectionPresets();
        EXPECT_FALSE(scanner.openSource(name)) << name.substr(0, 40);
        EXPECT_EQ(scanner.state(), kStateSourceManagerOpen);
        EXPECT_TRUE(scanner.errorPending());
        scanner.teardown();
    }
    scanner.applyConnectionPresets();
    EXPECT_TRUE(scanner.openSource("test:1")) << "known without an earlier listing";
    scanner.teardown();
}

// Without a source, setters have no effect on the state, readings are 0 and acquisitions give no
// image. The second half tears down in the middle of a feeder batch, where a further page is
// already pending.
TEST_F(SaneScannerTest, EveryRoleIsSafeWithoutAnOpenSourceAndTeardownReachesStateOne) {
    scanner.teardown();
    EXPECT_EQ(scanner.state(), kStateNothingLoaded);
    scanner.setPixelType(kPixelRgb);
    scanner.setFeeder(1);
    scanner.setDuplex(1);
    scanner.setPaperSize(kPaperSizeA4);
    scanner.setScanArea(0, 0, 1, 1);
    scanner.setBrightness(100);
    scanner.feederPreparation();
    EXPECT_EQ(scanner.resolution(), 0);
    EXPECT_EQ(scanner.readCapability(kCapPhysicalWidth), 0);
    EXPECT_FALSE(scanner.feederLoaded());
    EXPECT_EQ(scanner.acquireToMemory(), kNoImage);
    EXPECT_EQ(scanner.cropImage(kNoImage, 0, 0, 10, 10), kNoImage);
    // No image has been made yet, so this handle was never given out; releasing it must simply be
    // ignored.
    scanner.releaseImage(12345);
    // A missing image does not count as blank, so a caller that drops blank pages can tell a
    // failed page from an empty one.
    EXPECT_FALSE(scanner.isBlank(kNoImage, 0.02));
    EXPECT_FALSE(scanner.endMultipageFile());
    EXPECT_EQ(scanner.addPage(kNoImage), DocumentPage::kFailed);

    openSmall();
    scanner.setFeeder(1);
    ASSERT_NE(scanner.acquireToMemory(), kNoImage);
    EXPECT_EQ(scanner.state(), kStateMorePending);
    scanner.teardown();
    EXPECT_EQ(scanner.state(), kStateNothingLoaded);
    // A second teardown finds nothing left to close and must leave the state as it is.
    scanner.teardown();
    EXPECT_EQ(scanner.state(), kStateNothingLoaded);
}

TEST_F(SaneScannerTest, EachPixelTypeAndResolutionGivesItsImage) {
    struct Case {
        std::int32_t pixelType;
        double dpi;
        l_int32 depth;
    };
    // The depths are those Leptonica gives on reading: 1 bit for black and white, 8 for gray, and
    // 32 for colour, because it keeps RGB pixels in 32-bit words.
    const Case cases[] = {{kPixelBlackWhite, 60, 1}, {kPixelGray, 75, 8}, {kPixelRgb, 100, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE("pixel type " + std::to_string(c.pixelType));
        openSmall(c.pixelType, c.dpi, 1, 0.5);
        EXPECT_EQ(scanner.resolution(), c.dpi);
        const ImageHandle image = scanner.acquireToMemory();
        ASSERT_NE(image, kNoImage);
        // A flatbed page leaves nothing pending, so the state falls back to the open source. Only
        // a feeder batch stays at kStateMorePending.
        EXPECT_EQ(scanner.state(), kStateSourceOpen);
        PIX* pix = pixOf(image);
        ASSERT_NE(pix, nullptr);
        EXPECT_EQ(pixGetDepth(pix) == 32 ? 32 : pixGetDepth(pix), c.depth);
        // SANE rounds the millimetre geometry to its pixels; allow it a pixel or two.
        EXPECT_NEAR(pixGetWidth(pix), c.dpi, 2);
        // The page is half an inch high, hence half the resolution: 60 dpi gives about 30 rows and
        // 100 dpi about 50.
        EXPECT_NEAR(pixGetHeight(pix), c.dpi / 2, 2);
        // BMP stores its resolution in whole pixels per metre, so 75 dpi becomes about 2953 and is
        // 75 again only after rounding. The value must survive that trip.
        EXPECT_EQ(pixGetXRes(pix), static_cast<l_int32>(c.dpi));
        scanner.releaseImage(image);
    }
}

TEST_F(SaneScannerTest, ResolutionIsTheNearestTheDeviceOffers) {
    openSmall();
    // The device offers whole numbers from 1 to 1200. The values of 1e300 fit in no integer, so
    // they must be limited to the range before any conversion to a SANE word.
    const std::pair<double, double> cases[] = {{150, 150}, {75.4, 75},    {5000, 1200},
                                               {0, 1},     {1e300, 1200}, {-1e300, 1}};
    for (const auto& [asked, expected] : cases) {
        scanner.setResolution(asked);
        EXPECT_EQ(scanner.resolution(), expected) << asked;
    }
    // The parameter block's floats come from the network: not-a-number still sets a value the
    // device offers.
    scanner.setResolution(std::numeric_limits<double>::quiet_NaN());
    // Not-a-number compares false with everything and so has no nearest value; the test only asks
    // that the result lies within the device's range.
    EXPECT_GE(scanner.resolution(), 1);
    EXPECT_LE(scanner.resolution(), 1200);
}

TEST_F(SaneScannerTest, PhysicalSizeIsTheSurfaceInInchesAndA4IsClippedToIt) {
    openSmall(kPixelGray, 25.4);
    EXPECT_NEAR(scanner.readCapability(kCapPhysicalWidth), kSurfaceInches, 1e-4);
    EXPECT_NEAR(scanner.readCapability(kCapPhysicalHeight), kSurfaceInches, 1e-4);
    EXPECT_EQ(scanner.readCapability(4376), 0);  // not a capability the layer reads

    const double dpi = scanner.resolution();  // whole dots per inch: 25

    scanner.setPaperSize(kPaperSizeA4);
    ImageHandle image = scanner.acquireToMemory();
    ASSERT_NE(image, kNoImage);
    // 210 x 297 mm clipped to the 200 x 200 mm surface.
    EXPECT_NEAR(pixGetWidth(pixOf(image)), kSurfaceInches * dpi, 1);
    EXPECT_NEAR(pixGetHeight(pixOf(image)), kSurfaceInches * dpi, 1);

    // The arguments are left, top, right and bottom edges, not a width and height: 0.5 to 2.5 is 2
    // inches wide and 0.25 to 1.25 is 1 inch high, so about 50 x 25 pixels at 25 dpi.
    scanner.setScanArea(0.5, 0.25, 2.5, 1.25);
    image = scanner.acquireToMemory();
    EXPECT_NEAR(pixGetWidth(pixOf(image)), 2 * dpi, 1);
    EXPECT_NEAR(pixGetHeight(pixOf(image)), dpi, 1);
}

TEST_F(SaneScannerTest, OpeningTheOpenSourceAgainKeepsItsSettings) {
    openSmall(kPixelGray, 25.4);
    scanner.setPaperSize(kPaperSizeA4);
    // Asking for the source that is already open must not set it up anew. The paper size set just
    // before still holds: about 197 rows at 25 dpi, where the small page from openSmall would have
    // only 12 or 13.
    EXPECT_TRUE(scanner.openSource("test:0"));
    const ImageHandle image = scanner.acquireToMemory();
    ASSERT_NE(image, kNoImage);
    EXPECT_NEAR(pixGetHeight(pixOf(image)), kSurfaceInches * scanner.resolution(), 1);
}

TEST_F(SaneScannerTest, FeederGivesTenPagesWithStateSixExactlyWhileAPageIsPending) {
    // At 10 dpi a page is only about 10 x 5 pixels, which keeps a run of ten pages quick. No
    // transfer count is set, so the empty tray alone ends the batch.
    openSmall(kPixelGray, 10);
    scanner.setMultiTransfer(1);
    scanner.feederPreparation();
    scanner.setFeeder(1);
    scanner.setDuplex(0);
    scanner.feederPreparation(1);
    scanner.setAutoScan(1);
    std::vector<std::int32_t> states;
    int pages = 0;
    do {
        const ImageHandle image = scanner.acquireToMemory();
        ASSERT_NE(image, kNoImage) << "page " << pages + 1;
        scanner.releaseImage(image);
        ++pages;
        states.push_back(scanner.state());
    } while (scanner.state() > kStateEnabled && pages < 20);
    EXPECT_EQ(pages, 10);
    // The state after a page already tells whether another follows: six after each of the first
    // nine, four after the tenth. A client can stop there without first making an acquisition that
    // finds the tray empty.
    EXPECT_EQ(states, (std::vector<std::int32_t>{6, 6, 6, 6, 6, 6, 6, 6, 6, 4}));
    // Asking once more after the last sheet gives no image but records no error, because an empty
    // tray is the normal end of a batch.
    EXPECT_EQ(scanner.acquireToMemory(), kNoImage);
    EXPECT_FALSE(scanner.feederLoaded());
    EXPECT_FALSE(scanner.errorPending());

    // A fresh feeder set-up starts a new batch.
    scanner.setFeeder(1);
    EXPECT_TRUE(scanner.feederLoaded());
    // Asking whether the feeder is loaded has moved the state on to a pending page, before any
    // acquisition.
    EXPECT_EQ(scanner.state(), kStateMorePending);
    EXPECT_NE(scanner.acquireToMemory(), kNoImage);
}

// With the trace on, each change of state is one line, in order, naming the device while one is
// open; with it off, nothing is written.
TEST_F(SaneScannerTest, TheTraceShowsEachChangeOfStateInOrder) {
    std::vector<std::string> lines;
    {
        norvane::testing::CapturedStandardError captured;
        // The first round runs with the trace off and must write nothing. It also leaves the
        // source manager open, which is why the traced round starts from state 3 and not from
        // state 1.
        openSmall(kPixelGray, 10);
        scanner.closeSource();
        EXPECT_EQ(captured.text(), "");

        setTraceOn(true);
        openSmall(kPixelGray, 10);
        const ImageHandle image = scanner.acquireToMemory();
        scanner.releaseImage(image);
        scanner.closeSource();
        // The switch belongs to no scanner object, so left on it would let later tests in this
        // process write trace lines too.
        setTraceOn(false);
        std::istringstream text(captured.text());
        for (std::string line; std::getline(text, line);) {
            // Cuts off what stands before the message, up to the first colon and space. The later
            // ones inside the message stay, so a line starts with "trace: scanner: ".
            lines.push_back(line.substr(line.find(": ") + 2));
        }
    }
    // A flatbed page goes from 4 through 5 and 7 and straight back to 4; state 6 does not appear,
    // since no further page is pending. The last line names no device because the source is closed
    // by then.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "trace: scanner: 3 source manager open -> 4 source open (test:0)",
                         "trace: scanner: 4 source open -> 5 enabled (test:0)",
                         "trace: scanner: 5 enabled -> 7 transferring (test:0)",
                         "trace: scanner: 7 transferring -> 4 source open (test:0)",
                         "trace: scanner: 4 source open -> 3 source manager open",
                     }));
}

TEST_F(SaneScannerTest, FeederLoadedStartsThePageTheNextAcquisitionTakes) {
    openSmall(kPixelGray, 10);
    EXPECT_FALSE(scanner.feederLoaded());  // flatbed
    scanner.setFeeder(1);
    // Asking twice must give the same answer: the first call starts a page, and the second finds
    // it waiting instead of starting another. The acquisition that follows then takes it.
    EXPECT_TRUE(scanner.feederLoaded());
    EXPECT_TRUE(scanner.feederLoaded());
    EXPECT_NE(scanner.acquireToMemory(), kNoImage);
    // Ends the feeder batch although sheets are left, so that the flatbed can be chosen next.
    scanner.stopSource();
    EXPECT_EQ(scanner.state(), kStateSourceOpen);
    scanner.setFeeder(0);
    // The feeder question is about the chosen source: with the flatbed selected the answer is no,
    // yet a page can still be scanned.
    EXPECT_FALSE(scanner.feederLoaded());
    EXPECT_NE(scanner.acquireToMemory(), kNoImage);
    EXPECT_EQ(scanner.state(), kStateSourceOpen);
}

TEST_F(SaneScannerTest, TransferCountEndsTheFeederBatch) {
    openSmall(kPixelGray, 10);
    scanner.setFeeder(1);
    // The tray holds ten sheets, but the batch must end after two. The state is therefore 6 after
    // the first page and 4 after the second, as if the tray were empty.
    scanner.setTransferCount(2);
    ASSERT_NE(scanner.acquireToMemory(), kNoImage);
    EXPECT_EQ(scanner.state(), kStateMorePending);
    ASSERT_NE(scanner.acquireToMemory(), kNoImage);
    EXPECT_EQ(scanner.state(), kStateSourceOpen);
}

// The device may refuse to show its options while a feeder batch runs; every page of the batch
// still carries the resolution it was scanned at, in page files and in a multipage document.
TEST_F(SaneScannerTest, EveryPageOfAFeederBatchCarriesItsResolution) {
    openSmall(kPixelGray, 50);
    scanner.setFeeder(1);
    scanner.setTransferCount(3);
    for (const char* extension : {"png", "jpg"}) {
        // The batch for the previous file type ended at its third page, so the feeder is set up
        // again to begin a new one.
        scanner.setFeeder(1);
        for (int page = 1; page <= 3; ++page) {
            SCOPED_TRACE(std::string(extension) + " page " + std::to_string(page));
            const auto path = folder() / ("page" + std::to_string(page) + "." + extension);
            ASSERT_TRUE(scanner.acquireToImageFile(path));
            const PixPtr pix(pixRead(path.c_str()));
            ASSERT_NE(pix, nullptr);
            EXPECT_EQ(pixGetXRes(pix.get()), 50);
        }
    }
    const auto document = folder() / "batch.pdf";
    // The document gets a batch of its own, set up before the file is begun. All its pages then
    // come from one run of the feeder.
    scanner.setFeeder(1);
    ASSERT_TRUE(scanner.beginMultipageFile(document));
    for (int page = 1; page <= 3; ++page) {
        EXPECT_EQ(scanner.acquireToDocument(std::nullopt), DocumentPage::kAdded);
    }
    ASSERT_TRUE(scanner.endMultipageFile());
    // The test device gives 49 x 25 pixels for 1 x 0.5 inch at 50 dpi: 70.56 x 36 points.
    const std::string sizes = runTool("pdfinfo -f 1 -l 3", document).output;
    // A point is 1/72 inch, so 49 / 50 x 72 = 70.56 and 25 / 50 x 72 = 36; a page with another
    // resolution would show another size. The page range given to pdfinfo makes it print one size
    // line for each page and not just a single size.
    for (int page = 1; page <= 3; ++page) {
        EXPECT_NE(sizes.find("Page    " + std::to_string(page) + " size:  70.56 x 36 pts"),
                  std::string::npos)
            << sizes;
    }
}

// Each failure is checked through its whole life: no image, the source still open, an error
// pending, one report that joins the caller's text with the device name and SANE's reason, and
// then a normal page. The status for the end of data, met before any line has come, counts as an
// I/O error and not as an empty page.
TEST_F(SaneScannerTest, ADeviceFailureGivesNothingAndAPendingErrorWithSanesText) {
    const std::pair<const char*, const char*> cases[] = {
        {"SANE_STATUS_JAMMED", "Document feeder jammed"},
        {"SANE_STATUS_COVER_OPEN", "Scanner cover is open"},
        {"SANE_STATUS_IO_ERROR", "Error during device I/O"},
        {"SANE_STATUS_EOF", "Error during device I/O"},  // a page without a single line
    };
    for (const auto& [status, text] : cases) {
        // Reports pile up over the whole test, so they are emptied to let the count below see only
        // this case.
        reports.clear();
        openSmall();
        ASSERT_TRUE(scanner.setDeviceOption("read-return-value", status));
        EXPECT_EQ(scanner.acquireToMemory(), kNoImage);
        EXPECT_EQ(scanner.state(), kStateSourceOpen);
        EXPECT_TRUE(scanner.errorPending());
        scanner.reportError("Unable to scan.");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], std::string("Unable to scan. (test:0: ") + text + ")");
        EXPECT_FALSE(scanner.errorPending());
        // The failure stays set in the device until it is changed. Setting it back and scanning
        // again shows that the failed page left the source usable.
        ASSERT_TRUE(scanner.setDeviceOption("read-return-value", "Default"));
        EXPECT_NE(scanner.acquireToMemory(), kNoImage);
    }
    // A new connection starts without the errors of the last one.
    ASSERT_TRUE(scanner.setDeviceOption("read-return-value", "SANE_STATUS_JAMMED"));
    // This failure is recorded but deliberately not reported, so it is still pending when the new
    // connection starts and must be dropped by the presets.
    scanner.acquireToMemory();
    scanner.applyConnectionPresets();
    EXPECT_FALSE(scanner.errorPending());
}

// Guards against black and white being swapped on the way from the device to the stored image.
// Both directions are tried: a black page must count as black and not blank, and a white page must
// be blank in every pixel type.
TEST_F(SaneScannerTest, PixelsKeepTheirMeaning) {
    openSmall(kPixelBlackWhite);
    ASSERT_TRUE(scanner.setDeviceOption("test-picture", "Solid black"));
    ImageHandle image = scanner.acquireToMemory();
    PIX* pix = pixOf(image);
    ASSERT_NE(pix, nullptr);
    l_int32 black = 0;
    // Brings the picture to 1 bit whatever depth the file was read at. Leptonica's set pixels are
    // the black ones, so on a solid black page the count must equal width times height.
    PixPtr binary(pixConvertTo1(pix, 128));
    pixCountPixels(binary.get(), &black, nullptr);
    EXPECT_EQ(black, pixGetWidth(pix) * pixGetHeight(pix));
    EXPECT_FALSE(scanner.isBlank(image, 0.02));

    for (std::int32_t type : {kPixelBlackWhite, kPixelGray, kPixelRgb}) {
        scanner.setPixelType(type);
        ASSERT_TRUE(scanner.setDeviceOption("test-picture", "Solid white"));
        // A failed scan would give no image, which never counts as blank, so this check also
        // proves that a page came.
        EXPECT_TRUE(scanner.isBlank(scanner.acquireToMemory(), 0.02)) << type;
        ASSERT_TRUE(scanner.setDeviceOption("test-picture", "Grid"));
        // The grid is scanned over 2 x 2 inches to take in more of it than the small page does.
        // The small area is restored for the next pixel type.
        scanner.setScanArea(0, 0, 2, 2);
        EXPECT_FALSE(scanner.isBlank(scanner.acquireToMemory(), 0.02)) << type;
        scanner.setScanArea(0, 0, 1, 0.5);
    }
}

TEST_F(SaneScannerTest, ReadsPagesOfUnknownHeightAndSixteenBitSamples) {
    openSmall(kPixelGray, 20);
    // Such a device does not say how many rows are coming, so the page has to be read until the
    // data ends. The test cannot know the height either and only asks that there is some.
    ASSERT_TRUE(scanner.setDeviceOption("hand-scanner", "yes"));
    ImageHandle image = scanner.acquireToMemory();
    ASSERT_NE(image, kNoImage);
    EXPECT_GT(pixGetHeight(pixOf(image)), 0);
    // Set back so that the 16-bit pages below have a known height and test the sample depth alone.
    ASSERT_TRUE(scanner.setDeviceOption("hand-scanner", "no"));

    for (std::int32_t type : {kPixelGray, kPixelRgb}) {
        scanner.setPixelType(type);
        // The depth is set after the pixel type, so that it has the last word on how the samples
        // arrive.
        ASSERT_TRUE(scanner.setDeviceOption("depth", "16"));
        ASSERT_TRUE(scanner.setDeviceOption("test-picture", "Solid white"));
        image = scanner.acquireToMemory();
        ASSERT_NE(image, kNoImage);
        // Only 8 bits of each sample are kept: gray comes back at 8 bits, not 16, and colour in
        // Leptonica's 32-bit pixels. White must stay white through this, which the blank test
        // checks.
        EXPECT_EQ(pixGetDepth(pixOf(image)), type == kPixelRgb ? 32 : 8);
        EXPECT_TRUE(scanner.isBlank(image, 0.02));
    }
}

TEST_F(SaneScannerTest, ImagesAreCroppedAndWrittenInEveryFormat) {
    // Two inches by one at 100 dpi is about 200 x 100 pixels, so the crop to 150 x 60 lies well
    // inside the page.
    openSmall(kPixelRgb, 100, 2, 1);
    const ImageHandle page = scanner.acquireToMemory();
    ASSERT_NE(page, kNoImage);
    scanner.setImageResolution(page, 300, 300);
    const ImageHandle cropped = scanner.cropImage(page, 0, 0, 150, 60);
    ASSERT_NE(cropped, kNoImage);
    // The crop must own its pixels: the page it was cut from goes away here, and the crop is still
    // written five times below. The released handle itself must no longer write anything.
    scanner.releaseImage(page);
    EXPECT_FALSE(scanner.writeBitmapFile(page, folder() / "released.bmp"));

    scanner.setSaveQuality(50);
    scanner.setPixelTypeCompression(kPixelRgb, 7);
    // The upper-case extension shows that the format is found whatever the case of the letters.
    for (const char* name : {"temp.bmp", "temp.GIF", "temp.jpg", "temp.png", "temp.tif"}) {
        const auto path = folder() / name;
        ASSERT_TRUE(scanner.writeImageFile(cropped, path)) << name;
        EXPECT_EQ(runTool("identify -units PixelsPerInch -format '%w %h'", path).output, "150 60")
            << name;
    }
    // The compression of 7 set above for colour must show up in the TIFF file as JPEG.
    EXPECT_NE(runTool("tiffinfo", folder() / "temp.tif").output.find("JPEG"), std::string::npos);

    // An extension the layer cannot write, or no image, leaves no file, not even an old one.
    for (const char* name : {"temp.xyz", "temp.bmp"}) {
        const auto path = folder() / name;
        // The temporary stream closes the file at the end of this statement, so the old file is
        // complete on disk before the write is tried. If it survived, a client could take an
        // earlier job's page for the new one.
        std::ofstream(path) << "file of an earlier job";
        EXPECT_FALSE(
            scanner.writeImageFile(name == std::string("temp.xyz") ? cropped : kNoImage, path));
        EXPECT_FALSE(std::filesystem::exists(path)) << name;
    }

    EXPECT_TRUE(scanner.acquireToFile(folder() / "acquired.bmp"));
    // Only the first three letters are compared, so that a variant of the format name with
    // something after BMP passes as well.
    EXPECT_EQ(runTool("identify -format '%m'", folder() / "acquired.bmp").output.substr(0, 3),
              "BMP");
}

// Here each page goes through memory: acquired, added, then released while the document is still
// open. The files must come out whole all the same, so the document cannot depend on an image once
// it has been added.
TEST_F(SaneScannerTest, MultipageFilesFromScannedPages) {
    openSmall(kPixelGray, 50);
    for (const char* name : {"doc.pdf", "doc.tif"}) {
        const auto path = folder() / name;
        ASSERT_TRUE(scanner.beginMultipageFile(path));
        for (int page = 0; page < 3; ++page) {
            const ImageHandle image = scanner.acquireToMemory();
            EXPECT_EQ(scanner.addPage(image), DocumentPage::kAdded);
            scanner.releaseImage(image);
        }
        EXPECT_TRUE(scanner.endMultipageFile());
        // Once the file is ended there is no document to take a page. The answer must be a
        // failure, not a page counted as left out.
        EXPECT_EQ(scanner.addPage(kNoImage), DocumentPage::kFailed);
    }
    const auto check = runTool("qpdf --check", folder() / "doc.pdf");
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    // The format prints each page's index, from 0 and without separators, so three pages give 012.
    EXPECT_EQ(runTool("identify -format '%p'", folder() / "doc.tif").output, "012");

    // A document that never got a page is a failure when it ends, and no empty file is left
    // behind. An extension that cannot hold several pages, such as png, is refused at the
    // beginning instead.
    ASSERT_TRUE(scanner.beginMultipageFile(folder() / "empty.pdf"));
    EXPECT_FALSE(scanner.endMultipageFile());
    EXPECT_FALSE(std::filesystem::exists(folder() / "empty.pdf"));
    EXPECT_FALSE(scanner.beginMultipageFile(folder() / "doc.png"));
}

// Pages streamed into image files hold what the whole-page path writes: the same pixels for BMP,
// PNG and lossless TIFF (after the same conversion for CCITT compression), nearly the same for
// JPEG, the same images in PDF, and the same size and resolution everywhere.
TEST_F(SaneScannerTest, StreamedFilesHoldWhatTheWholePageWrites) {
    struct Case {
        std::int32_t pixelType;
        const char* depth;
        const char* extension;
        std::int32_t compression;
    };
    const Case cases[] = {
        {kPixelBlackWhite, "1", "jpg", 1}, {kPixelGray, "8", "jpg", 1},
        {kPixelGray, "16", "jpg", 1},      {kPixelRgb, "8", "jpg", 1},
        {kPixelRgb, "16", "jpg", 1},       {kPixelBlackWhite, "1", "tif", 1},
        {kPixelBlackWhite, "1", "tif", 2}, {kPixelBlackWhite, "1", "tif", 4},
        {kPixelBlackWhite, "1", "tif", 7}, {kPixelGray, "8", "tif", 3},
        {kPixelGray, "8", "tif", 5},       {kPixelGray, "16", "tif", 32773},
        {kPixelRgb, "8", "tif", 1},        {kPixelRgb, "8", "tif", 4},
        {kPixelRgb, "8", "tif", 5},        {kPixelRgb, "16", "tif", 7},
        {kPixelGray, "8", "tif", 7},       {kPixelBlackWhite, "1", "pdf", 1},
        {kPixelGray, "16", "pdf", 1},      {kPixelRgb, "8", "pdf", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pixelType) + " depth " + c.depth + " " + c.extension +
                     " compression " + std::to_string(c.compression));
        // 1.3 x 0.7 inches at 75 dpi gives 97 x 53 pixels. An odd width like this ends a 1-bit row
        // in the middle of a byte, so the handling of the last bits of a row is compared too.
        openSmall(c.pixelType, 75, 1.3, 0.7);
        ASSERT_TRUE(scanner.setDeviceOption("test-picture", "Color pattern"));
        // For black and white the depth is left as the pixel type set it.
        if (c.pixelType != kPixelBlackWhite) {
            ASSERT_TRUE(scanner.setDeviceOption("depth", c.depth));
        }
        scanner.setSaveQuality(80);
        scanner.setPixelTypeCompression(c.pixelType, c.compression);
        const auto streamed = folder() / (std::string("streamed.") + c.extension);
        const auto whole = folder() / (std::string("whole.") + c.extension);
        // The device is scanned twice, once for each path, with the same settings and test
        // picture. The comparison rests on the device giving the same pixels both times.
        ASSERT_TRUE(scanner.acquireToImageFile(streamed));
        const ImageHandle image = scanner.acquireToMemory();
        ASSERT_TRUE(scanner.writeImageFile(image, whole));
        scanner.releaseImage(image);

        if (c.extension == std::string("pdf")) {
            const auto check = runTool("qpdf --check", streamed);
            EXPECT_EQ(check.exitCode, 0) << check.output;
            EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
            // The whole pdfinfo report is compared, which covers the page count, the page size and
            // the size of the file itself.
            EXPECT_EQ(runTool("pdfinfo", streamed).output, runTool("pdfinfo", whole).output);
            EXPECT_EQ(runTool("pdfimages -list", streamed).output,
                      runTool("pdfimages -list", whole).output);
            continue;
        }
        const std::string format = "identify -units PixelsPerInch -format '%w %h %x'";
        EXPECT_EQ(runTool(format, streamed).output, runTool(format, whole).output);
        // The tool must accept the file when it is named tif and refuse it otherwise, which shows
        // that the content follows the extension.
        EXPECT_EQ(runTool("tiffinfo -D", streamed).exitCode,
                  c.extension == std::string("tif") ? 0 : 1);
        PixPtr a(pixRead(streamed.c_str()));
        PixPtr b(pixRead(whole.c_str()));
        ASSERT_TRUE(a && b);
        // The comparisons below need two pictures of the same depth, so a difference here stops
        // the test.
        ASSERT_EQ(pixGetDepth(a.get()), pixGetDepth(b.get()));
        // JPEG loses detail, so single pixels may differ between the two paths. The root mean
        // square difference must stay below 2 levels out of 255, which still catches a shifted row
        // or swapped colours.
        if (c.extension == std::string("jpg") || c.compression == 7) {
            l_float32 rms = 0;
            if (pixGetDepth(a.get()) == 32) {
                pixCompareRGB(a.get(), b.get(), L_COMPARE_ABS_DIFF, 0, nullptr, nullptr, &rms,
                              nullptr);
            } else {
                pixCompareGray(a.get(), b.get(), L_COMPARE_ABS_DIFF, 0, nullptr, nullptr, &rms,
                               nullptr);
            }
            EXPECT_LT(rms, 2.0f);
        } else {
            // The answer starts as "different", so a comparison that fails to run cannot pass for
            // equal pictures.
            l_int32 same = 0;
            pixEqual(a.get(), b.get(), &same);
            EXPECT_TRUE(same);
        }
    }
}

TEST_F(SaneScannerTest, DescriptionOfTheTestDevice) {
    EXPECT_FALSE(scanner.describeSource()) << "no source open";
    openSmall();
    const auto description = scanner.describeSource();
    ASSERT_TRUE(description);
    // Gray and colour; its 1-bit gray is no line-art mode.
    EXPECT_EQ(description->pixelTypes, (std::vector<std::int32_t>{kPixelGray, kPixelRgb}));
    // A range of 1 to 1200 dpi in steps of 1: the usual steps within it.
    EXPECT_EQ(description->resolutions,
              (std::vector<std::int32_t>{75, 100, 150, 200, 240, 300, 400, 600, 1200}));
    EXPECT_TRUE(description->flatbed);
    EXPECT_TRUE(description->feeder);
    EXPECT_FALSE(description->duplex);
    // The description gives the device's whole surface, about 7.874 inches, and not the 1 x 0.5
    // inch area that openSmall has set.
    EXPECT_NEAR(description->width, kSurfaceInches, 1e-3);
    EXPECT_NEAR(description->height, kSurfaceInches, 1e-3);
}

// The device makes 1.3 x 0.7 inches at 75 dpi 97 x 53 pixels; a page of exact size is cut or
// completed to it, in every streamed format, and the device's own rows are kept.
TEST_F(SaneScannerTest, ExactPageSizeCutsOrCompletesTheStreamedPage) {
    const std::string size = "identify -format '%w %h'";
    for (const char* extension : {"png", "jpg", "bmp", "tif"}) {
        SCOPED_TRACE(extension);
        openSmall(kPixelRgb, 75, 1.3, 0.7);
        ASSERT_TRUE(scanner.setDeviceOption("test-picture", "Color pattern"));
        const auto device = folder() / (std::string("device.") + extension);
        // Taken before any exact size is set, so this file shows what the device gives by itself.
        // The pieces compared below are cut from it.
        ASSERT_TRUE(scanner.acquireToImageFile(device));
        EXPECT_EQ(runTool(size, device).output, "97 53");
        // The first size is two pixels larger than the device's page each way and makes the
        // scanner complete it; the second is smaller each way and makes it cut. Setting the second
        // replaces the first without closing the source.
        for (const auto& [width, height] : {std::pair{99, 55}, std::pair{40, 30}}) {
            scanner.setExactPageSize(width, height);
            const auto exact = folder() / (std::string("exact.") + extension);
            ASSERT_TRUE(scanner.acquireToImageFile(exact));
            EXPECT_EQ(runTool(size, exact).output,
                      std::to_string(width) + " " + std::to_string(height));
            // The pixels are compared in PNG only, which loses none; the other formats are checked
            // for their size.
            if (std::string(extension) == "png") {
                PixPtr a(pixRead(device.c_str()));
                PixPtr b(pixRead(exact.c_str()));
                ASSERT_TRUE(a && b);
                // The part both pictures have: 97 x 53 when the page was completed to 99 x 55, and
                // 40 x 30 when it was cut.
                BOX* shared = boxCreate(0, 0, std::min(width, 97), std::min(height, 53));
                PixPtr aPart(pixClipRectangle(a.get(), shared, nullptr));
                PixPtr bPart(pixClipRectangle(b.get(), shared, nullptr));
                // The box is a plain Leptonica pointer and must be freed by hand. The clipped
                // pictures are copies and do not need it any longer.
                boxDestroy(&shared);
                l_int32 same = 0;
                pixEqual(aPart.get(), bPart.get(), &same);
                EXPECT_TRUE(same) << "the device's rows are kept where they fit";
            }
        }
        scanner.closeSource();
        const auto reopened = folder() / (std::string("reopened.") + extension);
        // Opens the same device with the same settings but asks for no exact size. A size kept
        // from the 40 x 30 page would show here.
        openSmall(kPixelRgb, 75, 1.3, 0.7);
        ASSERT_TRUE(scanner.acquireToImageFile(reopened));
        EXPECT_EQ(runTool(size, reopened).output, "97 53") << "closing the source forgets it";
        scanner.closeSource();
    }
}

// The answer tells whether the device gave a page, not whether a file was written. A jammed page
// gives false and a recorded error; a page that cannot be saved gives true and an immediate
// report. A caller that treated both alike would scan a page again or lose one.
TEST_F(SaneScannerTest, StreamingFailuresLeaveNoFile) {
    openSmall(kPixelRgb);
    // A device failure during the page: no page, no file, the device's error recorded.
    ASSERT_TRUE(scanner.setDeviceOption("read-return-value", "SANE_STATUS_JAMMED"));
    for (const char* name : {"temp.bmp", "temp.jpg", "temp.png", "temp.tif", "temp.pdf"}) {
        const auto path = folder() / name;
        EXPECT_FALSE(scanner.acquireToImageFile(path)) << name;
        EXPECT_FALSE(std::filesystem::exists(path)) << name;
        EXPECT_EQ(scanner.state(), kStateSourceOpen);
    }
    EXPECT_TRUE(scanner.errorPending());
    ASSERT_TRUE(scanner.setDeviceOption("read-return-value", "Default"));

    // A file that cannot be written: the page came, the failure is reported, the page is
    // cancelled and the next one is read as usual.
    for (const char* name : {"temp.bmp", "temp.jpg", "temp.png", "temp.tif", "temp.pdf"}) {
        reports.clear();
        // The folder "missing" is never created, so the file cannot be opened in any of the
        // formats.
        EXPECT_TRUE(scanner.acquireToImageFile(folder() / "missing" / name)) << name;
        EXPECT_EQ(reports.size(), 1u) << name;
        EXPECT_EQ(scanner.state(), kStateSourceOpen);
        // The same format is tried again in a folder that exists: the page given up before must
        // not have left the device in the middle of its data.
        EXPECT_TRUE(scanner.acquireToImageFile(folder() / name)) << name;
        EXPECT_EQ(readable(folder() / name), true) << name;
    }
}

// A cancel from another thread while a slow page streams into its file reaches the device at
// once: the acquisition ends without a page, a file or an error, and no further page starts
// until the source is closed; the next source scans as usual.
TEST_F(SaneScannerTest, ACancelFromAnotherThreadStopsThePageUnderWay) {
    // 4 x 4 inches in colour at 150 dpi in 16 KB reads 40 ms apart: about five seconds.
    openSmall(kPixelRgb, 150, 4, 4);
    for (const auto& [name, value] : {std::pair{"read-limit", "yes"},
                                      {"read-limit-size", "16384"},
                                      {"read-delay", "yes"},
                                      {"read-delay-duration", "40000"}}) {
        ASSERT_TRUE(scanner.setDeviceOption(name, value)) << name;
    }
    const auto path = folder() / "temp.jpg";
    std::atomic<bool> acquired{true};
    std::thread acquisition([&] { acquired = scanner.acquireToImageFile(path); });
    ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(path); }, 10s));
    scanner.cancelAcquisition();
    acquisition.join();
    EXPECT_FALSE(acquired) << "the whole page came";
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(scanner.errorPending());
    EXPECT_FALSE(scanner.acquireToImageFile(path)) << "no page after the cancel";
    EXPECT_FALSE(scanner.errorPending());
    ASSERT_TRUE(scanner.closeSource());
    openSmall(kPixelRgb);
    EXPECT_TRUE(scanner.acquireToImageFile(path));
    EXPECT_TRUE(readable(path));
}

// Formats such as PNG and BMP state the height in a header ahead of the pixels, while this device
// reveals it only when the data ends. The page must therefore be complete before its file can be
// finished, and every format has to open in an independent reader.
TEST_F(SaneScannerTest, PagesOfUnknownHeightAreReadWholeIntoTheirFile) {
    openSmall(kPixelGray, 20);
    ASSERT_TRUE(scanner.setDeviceOption("hand-scanner", "yes"));
    for (const char* name : {"temp.bmp", "temp.jpg", "temp.png", "temp.tif", "temp.pdf"}) {
        const auto path = folder() / name;
        ASSERT_TRUE(scanner.acquireToImageFile(path)) << name;
        EXPECT_TRUE(readable(path)) << name;
    }
}

// A PDF document's pages stream from the device: blank pages and pages the device fails on are
// left out, pages of unknown height are read whole and still join, and the document stays valid.
TEST_F(SaneScannerTest, PdfDocumentPagesStreamAndLeaveOutBlankAndFailedPages) {
    openSmall(kPixelRgb, 50);
    const auto path = folder() / "doc.pdf";
    ASSERT_TRUE(scanner.beginMultipageFile(path));
    struct Step {
        const char* picture;
        const char* readStatus;
        const char* handScanner;
        DocumentPage answer;
    };
    const Step steps[] = {
        {"Color pattern", "Default", "no", DocumentPage::kAdded},  // page 1
        {"Solid white", "Default", "no", DocumentPage::kLeftOut},
        {"Color pattern", "SANE_STATUS_JAMMED", "no", DocumentPage::kNoPage},
        {"Grid", "Default", "yes", DocumentPage::kAdded},  // page 2, read whole
        {"Solid white", "Default", "yes", DocumentPage::kLeftOut},
        {"Grid", "Default", "no", DocumentPage::kAdded},  // page 3
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.picture) + " " + step.readStatus + " " + step.handScanner);
        ASSERT_TRUE(scanner.setDeviceOption("test-picture", step.picture));
        ASSERT_TRUE(scanner.setDeviceOption("read-return-value", step.readStatus));
        ASSERT_TRUE(scanner.setDeviceOption("hand-scanner", step.handScanner));
        EXPECT_EQ(scanner.acquireToDocument(0.02), step.answer);
        if (step.answer == DocumentPage::kLeftOut) {
            // The job tells why, as the blank rule found it.
            EXPECT_NE(scanner.whyLeftOut().find("no marks of text size"), std::string::npos)
                << scanner.whyLeftOut();
        }
    }
    EXPECT_TRUE(scanner.endMultipageFile());
    const auto check = runTool("qpdf --check", path);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    EXPECT_NE(runTool("pdfinfo", path).output.find("Pages:           3"), std::string::npos);
}

// TIFF document pages stream too: a page the device fails on mid-page is not among the pages
// readers see, and the pages around it are whole.
TEST_F(SaneScannerTest, TiffDocumentPagesStreamAndLeaveOutFailedPages) {
    openSmall(kPixelGray, 50);
    for (const std::int32_t compression : {1, 4, 5, 7}) {
        SCOPED_TRACE(compression);
        scanner.setPixelTypeCompression(kPixelGray, compression);
        const auto path = folder() / "doc.tif";
        ASSERT_TRUE(scanner.beginMultipageFile(path));
        // The jam falls between good pages: the document already holds one page when it happens
        // and must take two more afterwards. No blank limit is given here, so these pages are
        // added whatever they show.
        for (const char* status : {"Default", "SANE_STATUS_JAMMED", "Default", "Default"}) {
            ASSERT_TRUE(scanner.setDeviceOption("read-return-value", status));
            EXPECT_EQ(scanner.acquireToDocument(std::nullopt), status == std::string("Default")
                                                                   ? DocumentPage::kAdded
                                                                   : DocumentPage::kNoPage);
        }
        // A blank test on a TIFF document holds the page back until it has passed, and leaves a
        // blank one out.
        ASSERT_TRUE(scanner.setDeviceOption("test-picture", "Solid white"));
        EXPECT_EQ(scanner.acquireToDocument(0.02), DocumentPage::kLeftOut);
        // Set back from white so that the next compression starts with pages that have content.
        ASSERT_TRUE(scanner.setDeviceOption("test-picture", "Grid"));
        EXPECT_TRUE(scanner.endMultipageFile());
        // With -D the tool reads the picture data as well as the directories, so a page with
        // broken data would show here.
        const auto info = runTool("tiffinfo -D", path);
        EXPECT_EQ(info.exitCode, 0) << info.output;
        // Five pages were tried, one failed and one was blank. Three are left, numbered without a
        // gap.
        EXPECT_EQ(runTool("identify -format '%p'", path).output, "012");
    }
}

// SANE's test device set to emulate other devices, read by the layer and by SANE's own frontend:
// the two pages must be the same, pixel for pixel (16-bit samples compared by their high byte).
TEST_F(SaneScannerTest, EmulatedDevicesGiveWhatScanimageGives) {
    if (runCommand("command -v scanimage").exitCode != 0) {
        GTEST_SKIP() << "scanimage (package sane-utils) is missing";
    }
    struct Case {
        const char* name;
        std::int32_t pixelType;
        // Each name and value is used twice, for setDeviceOption and as a command-line option of
        // scanimage, so both programs ask the device for the same thing. Every case needs at least
        // one option, because the first one also decides the file format.
        std::vector<std::pair<std::string, std::string>> options;
    };
    const Case cases[] = {
        {"three-pass RGB", kPixelRgb, {{"three-pass", "yes"}, {"three-pass-order", "RGB"}}},
        {"three-pass GBR", kPixelRgb, {{"three-pass", "yes"}, {"three-pass-order", "GBR"}}},
        {"three-pass BGR", kPixelRgb, {{"three-pass", "yes"}, {"three-pass-order", "BGR"}}},
        {"16-bit colour", kPixelRgb, {{"depth", "16"}}},
        {"16-bit gray", kPixelGray, {{"depth", "16"}}},
        {"16-bit other byte order", kPixelRgb, {{"depth", "16"}, {"invert-endianess", "yes"}}},
        {"padded lines", kPixelRgb, {{"ppl-loss", "7"}}},
        {"short reads", kPixelRgb, {{"read-limit", "yes"}, {"read-limit-size", "37"}}},
        {"unknown height", kPixelGray, {{"hand-scanner", "yes"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openSmall(c.pixelType, 50, 1, 0.5);
        std::string arguments = c.pixelType == kPixelRgb ? " --mode Color" : " --mode Gray";
        // The device keeps its settings from one opening to the next; scanimage, a process of its
        // own, starts from the defaults.
        for (const char* emulation : {"three-pass", "hand-scanner", "read-limit"}) {
            // The results are not checked: this only clears what an earlier case may have left
            // switched on.
            scanner.setDeviceOption(emulation, "no");
        }
        scanner.setDeviceOption("ppl-loss", "0");
        ASSERT_TRUE(scanner.setDeviceOption("test-picture", "Color pattern"));
        arguments += " --test-picture 'Color pattern'";
        for (const auto& [name, value] : c.options) {
            ASSERT_TRUE(scanner.setDeviceOption(name, value)) << name;
            arguments += " --" + name + "='" + value + "'";
        }
        const auto ours = folder() / "ours.png";
        ASSERT_TRUE(scanner.acquireToImageFile(ours));
        // The scanner lets go of the device before the other process opens it.
        scanner.teardown();
        // scanimage writes three-pass pages and pages of unknown height only as PNM, and 16-bit
        // ones as PNG.
        const std::string first = c.options.front().first;
        const bool onlyPnm = first == "three-pass" || first == "hand-scanner";
        const auto theirs = folder() / (onlyPnm ? "theirs.pnm" : "theirs.png");
        // scanimage takes millimetres: 25.4 x 12.7 is the same 1 x 0.5 inch that openSmall asked
        // for. With the same 50 dpi, both programs should get the same number of pixels. The
        // option values stand in single quotes because the command goes through a shell.
        const ToolResult scan = runCommand(
            "scanimage -d test:0 --resolution 50 -l 0 -t 0 -x 25.4 -y 12.7 --format=" +
            std::string(onlyPnm ? "pnm" : "png") + arguments + " -o '" + theirs.string() + "'");
        ASSERT_EQ(scan.exitCode, 0) << scan.output;
        // Leptonica reads 16-bit PNG samples as their high byte, as the layer keeps them.
        const PixPtr ourPix(pixRead(ours.c_str()));
        const PixPtr theirPix(pixRead(theirs.c_str()));
        ASSERT_TRUE(ourPix && theirPix);
        l_int32 same = 0;
        // The return value only says whether the comparison could be made; the verdict is in the
        // last argument. Both are checked, and the sizes are printed because a different size is
        // one way for the pictures to differ.
        ASSERT_EQ(pixEqual(ourPix.get(), theirPix.get(), &same), 0);
        EXPECT_TRUE(same) << pixGetWidth(ourPix.get()) << " x " << pixGetHeight(ourPix.get())
                          << " against " << pixGetWidth(theirPix.get()) << " x "
                          << pixGetHeight(theirPix.get());
    }
}

}  // namespace
}  // namespace norvane::server
