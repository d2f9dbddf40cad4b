/*
 * Checks that a forwarding wrapper around a scanner layer changes neither the calls going in nor
 * the results coming out. The wrapper is built on a fake layer, which keeps a text record of the
 * calls it receives, and a subclass overrides the hook to record names before letting each call
 * through. The first test compares both records for a table of calls. The second walks one
 * scanning session in order, from listing and opening through acquiring, cropping and writing to
 * releasing, because later steps use the handles and files of earlier ones.
 */
#include "server/scanner/forwarding_scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fakes/fake_scanner.h"

namespace norvane::server {
namespace {

using norvane::testing::FakeScanner;
using ::testing::ElementsAre;

// Reads the bytes unformatted, so spaces and line breaks stay in the result. A file that cannot be
// opened gives an empty string rather than an error, which then fails the caller's comparison with
// the expected text.
std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Writes down the name of every call that passes its hook.
class HookedScanner : public ForwardingScanner {
  public:
    using ForwardingScanner::ForwardingScanner;
    // Names in call order, one entry per pass, so a call that went through the hook twice would
    // show up twice.
    std::vector<std::string> hooked;

  protected:
    // The callable returns nothing, so a wrapped method's result has to come out by another way
    // than this function's return. The override must run the callable exactly once: without it the
    // name would be recorded but the layer would never be reached.
    void guardCall(std::string_view name, const std::function<void()>& call) override {
        hooked.emplace_back(name);
        call();
    }
};

// Each call reaches the wrapped layer once, with its own arguments in their order, and passes
// the hook once under its own name.
TEST(ForwardingScannerTest, EachCallReachesTheLayerWithItsArgumentsThroughTheHook) {
    // One row per call: the name the hook should see, the call itself made through the general
    // interface, and the text the fake should record. The two texts differ where there are
    // arguments, as with "setPixelType" and "setPixelType 2".
    struct Case {
        const char* name;
        std::function<void(ScannerAccess&)> call;
        const char* reached;
    };
    // Where a call has several arguments they differ from each other, so a swap shows in the
    // record: setScanArea must arrive as "1 2 3 4". The fake's text is not always the full
    // argument: beginMultipageFile keeps only the file name, acquireToFile leaves its path out,
    // and a null page stage reads "none". feederPreparation has two rows because it can be called
    // with or without a number.
    const Case cases[] = {
        {"applyConnectionPresets", [](ScannerAccess& s) { s.applyConnectionPresets(); },
         "applyConnectionPresets"},
        {"listSources", [](ScannerAccess& s) { s.listSources(); }, "listSources"},
        {"openDefaultSource", [](ScannerAccess& s) { s.openDefaultSource(); }, "openDefaultSource"},
        {"openSource", [](ScannerAccess& s) { s.openSource("Fake Scanner B"); },
         "openSource Fake Scanner B"},
        {"closeSource", [](ScannerAccess& s) { s.closeSource(); }, "closeSource"},
        {"stopSource", [](ScannerAccess& s) { s.stopSource(); }, "stopSource"},
        {"closeSourceManager", [](ScannerAccess& s) { s.closeSourceManager(); },
         "closeSourceManager"},
        {"unloadSourceManager", [](ScannerAccess& s) { s.unloadSourceManager(); },
         "unloadSourceManager"},
        {"previewPreparation", [](ScannerAccess& s) { s.previewPreparation(); },
         "previewPreparation"},
        {"setPixelType", [](ScannerAccess& s) { s.setPixelType(2); }, "setPixelType 2"},
        {"setTransferCount", [](ScannerAccess& s) { s.setTransferCount(3); }, "setTransferCount 3"},
        {"setAutoScan", [](ScannerAccess& s) { s.setAutoScan(1); }, "setAutoScan 1"},
        {"setFeeder", [](ScannerAccess& s) { s.setFeeder(1); }, "setFeeder 1"},
        {"setDuplex", [](ScannerAccess& s) { s.setDuplex(1); }, "setDuplex 1"},
        {"setMultiTransfer", [](ScannerAccess& s) { s.setMultiTransfer(1); }, "setMultiTransfer 1"},
        {"setPaperSize", [](ScannerAccess& s) { s.setPaperSize(4); }, "setPaperSize 4"},
        {"setResolution", [](ScannerAccess& s) { s.setResolution(150); }, "setResolution 150"},
        {"setBrightness", [](ScannerAccess& s) { s.setBrightness(-10); }, "setBrightness -10"},
        {"setContrast", [](ScannerAccess& s) { s.setContrast(20); }, "setContrast 20"},
        {"setScanArea", [](ScannerAccess& s) { s.setScanArea(1, 2, 3, 4); }, "setScanArea 1 2 3 4"},
        {"feederLoaded", [](ScannerAccess& s) { s.feederLoaded(); }, "feederLoaded"},
        {"feederPreparation", [](ScannerAccess& s) { s.feederPreparation(); }, "feederPreparation"},
        {"feederPreparation", [](ScannerAccess& s) { s.feederPreparation(7); },
         "feederPreparation 7"},
        {"acquireToMemory", [](ScannerAccess& s) { s.acquireToMemory(); }, "acquireToMemory"},
        {"acquireToFile", [](ScannerAccess& s) { s.acquireToFile("/nonexistent/x.bmp"); },
         "acquireToFile"},
        {"setSaveQuality", [](ScannerAccess& s) { s.setSaveQuality(80); }, "setSaveQuality 80"},
        {"setPixelTypeCompression", [](ScannerAccess& s) { s.setPixelTypeCompression(1, 5); },
         "setPixelTypeCompression 1 5"},
        {"documentSettings", [](ScannerAccess& s) { s.documentSettings(); }, "documentSettings"},
        {"setPageStage", [](ScannerAccess& s) { s.setPageStage(nullptr); }, "setPageStage none"},
        {"beginMultipageFile",
         [](ScannerAccess& s) { s.beginMultipageFile("/nonexistent/doc.pdf"); },
         "beginMultipageFile doc.pdf"},
        {"endMultipageFile", [](ScannerAccess& s) { s.endMultipageFile(); }, "endMultipageFile"},
        {"reportError", [](ScannerAccess& s) { s.reportError("Unable to scan."); },
         "reportError Unable to scan."},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message, since all rows share the same two
        // expectations.
        SCOPED_TRACE(c.name);
        // A new fake and a new wrapper for each row keep both records empty at the start, so the
        // expectations can demand exactly one entry.
        FakeScanner inner;
        // The path in the acquireToFile row lies in a folder that is not meant to exist, so the
        // fake is told not to write there.
        inner.acquireToFileWrites = false;
        HookedScanner scanner(inner);
        c.call(scanner);
        // ElementsAre matches the whole list: a missing call, a repeated one or an additional call
        // to the layer fails the row, not just a wrong text.
        EXPECT_THAT(inner.calls, ElementsAre(c.reached));
        EXPECT_THAT(scanner.hooked, ElementsAre(c.name));
    }
}

// Results come back as the wrapped layer gave them, through the hook as well.
TEST(ForwardingScannerTest, ResultsAndImagesComeBackFromTheLayer) {
    FakeScanner inner;
    // 8.25 has an exact binary form, so the value read back below can be compared with plain
    // equality.
    inner.physicalWidth = 8.25;
    inner.pages = {{100, 200, true}};
    HookedScanner scanner(inner);

    ASSERT_TRUE(scanner.listSources());
    EXPECT_EQ(scanner.nextSourceName(), "Fake Scanner A");
    ASSERT_TRUE(scanner.openSource("Fake Scanner A"));
    EXPECT_EQ(scanner.state(), kStateMorePending);
    EXPECT_EQ(scanner.readCapability(kCapPhysicalWidth), 8.25);
    scanner.setResolution(300);
    EXPECT_EQ(scanner.resolution(), 300);

    const ImageHandle image = scanner.acquireToMemory();
    // The assertion ends the test here if there is no image, because the steps below use the
    // handle as a key into the fake's images.
    ASSERT_NE(image, kNoImage);
    // Different horizontal and vertical values make the check on verticalDpi meaningful: if the
    // two were swapped, it would read 300 instead of 150.
    scanner.setImageResolution(image, 300, 150);
    EXPECT_EQ(inner.images.at(image).verticalDpi, 150);
    EXPECT_TRUE(scanner.isBlank(image, 0.5));
    // The last two arguments are the size of the crop, so the new image measures 30 by 40. These
    // numbers come back in the text of all three files below.
    const ImageHandle cropped = scanner.cropImage(image, 1, 2, 30, 40);
    EXPECT_EQ(inner.images.at(cropped).page.width, 30);
    EXPECT_EQ(inner.images.at(cropped).page.height, 40);

    // The process id in the folder name keeps test processes running at the same time from sharing
    // files. The folder is created only after the last ASSERT, so an early return leaves nothing
    // behind.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("norvane-forwarding-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(scanner.writeImageFile(cropped, folder / "page.png"));
    EXPECT_TRUE(scanner.writeBitmapFile(cropped, folder / "page.bmp"));
    EXPECT_TRUE(scanner.beginMultipageFile(folder / "document.pdf"));
    EXPECT_EQ(scanner.addPage(cropped), DocumentPage::kAdded);
    EXPECT_TRUE(scanner.endMultipageFile());
    EXPECT_EQ(contentsOf(folder / "page.png"), "image 30x40");
    EXPECT_EQ(contentsOf(folder / "page.bmp"), "BMP 30x40");
    // The text holds the page count, then the page size: one page was added, and it was the 30x40
    // crop.
    EXPECT_EQ(contentsOf(folder / "document.pdf"), "document 1 30x40");
    std::filesystem::remove_all(folder);

    // The original and its crop have separate handles, and both must be given back before the
    // fake's images can be empty.
    scanner.releaseImage(image);
    scanner.releaseImage(cropped);
    EXPECT_TRUE(inner.images.empty());

    inner.errorIsPending = true;
    EXPECT_TRUE(scanner.errorPending());
    // Counts every call made on the wrapper above, queries such as state and resolution included,
    // and releaseImage twice. Adding or removing a call on the wrapper in this test means changing
    // this number; direct access to the fake does not count.
    EXPECT_EQ(scanner.hooked.size(), 19U);
}

}  // namespace
}  // namespace norvane::server
