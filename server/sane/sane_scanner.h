#pragma once

#include <sane/sane.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/traced_state.h"
#include "server/imaging/image_file.h"
#include "server/imaging/image_file_settings.h"
#include "server/imaging/page_encoding.h"
#include "server/imaging/page_rows.h"
#include "server/imaging/pix_ptr.h"
#include "server/sane/device_settings.h"
#include "server/scanner/scanner_access.h"
#include "server/settings/scanner_settings.h"

namespace norvane::server {

// The scanner layer on SANE. SANE is started once for the life of the object; a connection opens
// at most one device, and the end of a connection (close or unload of the source manager) closes
// only that device, so the device list of SANE stays valid between connections. Lengths are
// inches outside and millimetres towards SANE. Not thread-safe: the caller serialises calls, all
// but cancelAcquisition, which another thread may make while a page is read.
//
// States (TwainState, numbered as TWAIN numbers them):
//
//   1 nothing loaded ── presets, open ──> 3 source manager open ── open source ──> 4 source open
//   4 ── acquire: sane_start ──> 5 enabled ── data flows ──> 7 transferring ── page read
//          7 ── feeder source, transfer count not reached, the next sane_start succeeds ──> 6
//          7 ── otherwise (flatbed, feeder empty, device error) ──> 4
//   6 more pending ── acquire: reads the page already started ──> 7
//   6 ── stop source ──> 4;  4 ── close source ──> 3 ── close source manager ──> 2 ── unload ──> 1
//
// So state 6 means exactly "the feeder holds a further page": the scan job's loop of "state
// above 5" ends when the feeder is empty. A feeder found empty stays empty for the rest of the
// batch, until the feeder is set up again (set feeder, feeder preparation) or the source is
// reopened.
//
// Only a device that SANE lists is opened. A name from the network goes to sane_open otherwise,
// and SANE's dll layer loads whatever installed backend the name's prefix names, listed in
// dll.conf or not; some of those contact any address written in the name. A name not in the last
// listing causes one fresh listing per connection before it is refused; the empty name, which
// SANE takes as "the default device", is refused.
//
// Roles a device cannot do are accepted and have no effect: pixel types map to the device's
// plainest line-art, gray and colour modes (or gray at depth 1 for line art; see
// device_vocabulary.h for how modes and sources are recognised), at depth 8 where the device
// lets the depth be chosen; the feeder and duplex to entries of the "source" option or to a
// separate duplex switch; brightness and contrast to those options; paper sizes and the scan
// area to the geometry options (millimetres, or pixels at the resolution set); the resolution
// to "resolution" and to x- and y-resolution where the device has them. Transfer count limits
// the pages of a feeder batch; auto scan, multi-transfer and preview preparation have no SANE
// counterpart.
//
// The administrator's `sane.OPTION` settings of a device (`settings`) are checked when the device
// is opened, and a device they do not fit is not opened (reported once); they are set at the open
// and again before each scan starts (a feeder's batch: before its first page), after the job's
// own settings, so that the administrator's value holds.
class SaneScanner : public ScannerAccess {
  public:
    using ErrorReporter = std::function<void(const std::string&)>;

    explicit SaneScanner(ErrorReporter reportError,
                         std::shared_ptr<const settings::ScannerBook> settings = nullptr);
    ~SaneScanner() override;
    SaneScanner(const SaneScanner&) = delete;
    SaneScanner& operator=(const SaneScanner&) = delete;

    // A device-specific option of the open source, given as text ("yes"/"no" for switches);
    // false when no source is open or the device refused it. For settings no role covers, such
    // as the test picture of SANE's test device.
    bool setDeviceOption(const std::string& name, const std::string& value);

    void applyConnectionPresets() override;
    bool listSources() override;
    std::optional<std::string> nextSourceName() override;
    void knowSources(const std::vector<ListedSource>& sources) override;
    std::optional<ListedSource> listedSource(const std::string& name) override;
    std::optional<std::vector<std::string>> settingsMisfits(const std::string& name) override;
    bool openDefaultSource() override;
    bool openSource(const std::string& name) override;
    bool closeSource() override;
    void stopSource() override;
    void closeSourceManager() override;
    void unloadSourceManager() override;
    TwainState state() override;

    void previewPreparation() override;
    void setPixelType(std::int32_t pixelType) override;
    void setTransferCount(std::int32_t count) override;
    void setAutoScan(std::int32_t on) override;
    void setFeeder(std::int32_t on) override;
    void setDuplex(std::int32_t on) override;
    void setMultiTransfer(std::int32_t on) override;
    void setPaperSize(std::int32_t code) override;
    void setExactPageSize(std::int32_t width, std::int32_t height) override;
    void setResolution(double dpi) override;
    void setBrightness(double value) override;
    void setContrast(double value) override;
    double resolution() override;
    void setScanArea(double left, double top, double right, double bottom) override;
    double readCapability(std::int32_t code) override;
    bool feederLoaded() override;
    void feederPreparation() override;
    void feederPreparation(std::int32_t value) override;
    std::optional<SourceDescription> describeSource() override;
    settings::DocumentSettings documentSettings() override { return documentSettings_; }
    std::map<std::string, SensorReading> readSensors(
        const std::vector<std::string>& names) override;

    // The page under way stops at the device's next read: the thread that reads it calls
    // sane_cancel then, since backends tear down what their sane_read uses (a pipe from their
    // reader) and a cancel from another thread could pull it from under a read.
    void cancelAcquisition() override;
    ImageHandle acquireToMemory() override;
    bool acquireToFile(const std::filesystem::path& path) override;
    // Pages of an announced height go from the device into the file row by row (GIF gathers
    // them into the whole page its colour table needs).
    bool acquireToImageFile(const std::filesystem::path& path) override;
    // Pages of a PDF or TIFF document come the same way. The blank test counts the rows as they
    // pass: a blank page is taken back out of a PDF file, and held back from a TIFF file until
    // the test has passed.
    DocumentPage acquireToDocument(std::optional<double> blankThreshold) override;
    std::string whyLeftOut() override { return whyLeftOut_; }

    void setImageResolution(ImageHandle image, double horizontal, double vertical) override;
    ImageHandle cropImage(ImageHandle image, std::int32_t left, std::int32_t top,
                          std::int32_t width, std::int32_t height) override;
    void releaseImage(ImageHandle image) override;
    bool isBlank(ImageHandle image, double threshold) override;

    void setSaveQuality(std::int32_t quality) override;
    void setPixelTypeCompression(std::int32_t pixelType, std::int32_t tiffCompression) override;
    bool writeBitmapFile(ImageHandle image, const std::filesystem::path& path) override;
    bool writeImageFile(ImageHandle image, const std::filesystem::path& path) override;
    void setPageStage(std::shared_ptr<const PageStage> stage) override;
    bool beginMultipageFile(const std::filesystem::path& path) override;
    DocumentPage addPage(ImageHandle image) override;
    bool endMultipageFile() override;

    bool errorPending() override;
    // Passes `text` to the reporter, followed by the errors recorded since the last report, and
    // clears them.
    void reportError(const std::string& text) override;

  private:
    // SANE's device names now; nothing when SANE cannot list them. Remembers them as known.
    std::optional<std::vector<std::string>> enumerateDevices();
    bool listed(const std::string& name);
    // The administrator's settings of the device `name`; its maker and model are learned with a
    // listing of this process's own where no list told them.
    settings::ScannerSettings settingsOf(const std::string& name);
    // Sets the administrator's settings before a scan starts (not for a feeder page already
    // started); false, with the error recorded, when the device refused one.
    bool holdDeviceSettings();
    void raiseToSourceManager();
    // Every change of state goes through here, so that the trace shows each one with the device
    // open at the time.
    void enterState(TwainState state);
    // The feeder's next page is started and waits to be read: state 6.
    bool pagePending() const { return state_ == kStateMorePending; }
    void recordError(const std::string& text);
    void endBatch();
    bool feederSelected() const;
    // Pixels per millimetre at the resolution of one axis, for geometry counted in pixels.
    double pixelsPerMillimetre(const char* axisResolution) const;
    void applyArea(double leftMm, double topMm, double rightMm, double bottomMm);
    void startNextFeederPage();
    // Starts the page to be read next (or takes the feeder page already started); false when
    // no page comes.
    bool startPage();
    // After a page was read: starts the next feeder page, or ends the batch.
    void pageDone();
    // Reads the page just started whole and starts the next feeder page (or ends the batch);
    // null when the device failed, which is recorded.
    PixPtr readWholePage(double dpi);
    // The rows of the page just started, when they can be passed on as they come.
    std::optional<PageLayout> startedPageLayout(SANE_Parameters& parameters, double dpi) const;
    // The one read loop of every page acquired into a file: starts the page and passes it into
    // the file `file` gives once the page has started, row by row as the device delivers it where
    // the device announces its height in one frame, otherwise read whole first. Failures of the
    // device are recorded, failures of the file reported.
    PageOutcome acquirePage(const std::function<ImageFile&()>& file, const PageOptions& options);
    // What became of a page of the document begun by beginMultipageFile.
    DocumentPage documentPage(PageOutcome outcome) const;
    void mapToRange(const std::string& option, double twainValue);
    PIX* image(ImageHandle handle) const;
    ImageHandle keep(PixPtr pix);
    bool writeFile(ImageHandle handle, const std::filesystem::path& path, bool bitmap);

    ErrorReporter reportError_;
    const std::shared_ptr<const settings::ScannerBook> settings_;
    bool saneStarted_ = false;
    TracedState<TwainState, twainStateName> state_{"scanner", kStateNothingLoaded};

    std::vector<std::string> listing_;
    std::size_t nextListed_ = 0;
    std::set<std::string> knownDevices_;
    // Vendor and model of each device SANE listed in this process.
    std::map<std::string, std::pair<std::string, std::string>> identities_;
    bool relistedForConnection_ = false;

    // Set and cleared by the thread that uses the layer under handleMutex_, which a cancel from
    // another thread takes to see whether a device is open.
    SANE_Handle device_ = nullptr;
    std::mutex handleMutex_;
    // A cancel came for the open device: no page starts, and what stops is no error.
    std::atomic<bool> cancelled_{false};
    std::string deviceName_;
    DeviceSettings deviceSettings_;
    settings::DocumentSettings documentSettings_;
    // Devices refused for settings that do not fit them, each reported once.
    std::set<std::string> misfitsReported_;
    bool feederEmpty_ = false;
    // The resolution last read from the device: backends may refuse to show their options while
    // a feeder batch runs, and the batch's later pages are scanned at this one.
    double resolution_ = 0;
    std::int32_t transferCount_ = -1;
    std::int32_t pagesInBatch_ = 0;
    std::int32_t exactWidth_ = 0;
    std::int32_t exactHeight_ = 0;
    std::vector<SANE_Byte> chunk_;

    std::map<ImageHandle, PixPtr> images_;
    ImageHandle lastHandle_ = kNoImage;
    ImageFileSettings fileSettings_;
    std::unique_ptr<ImageFile> multipage_;  // begun by beginMultipageFile
    std::string whyLeftOut_;

    std::vector<std::string> errors_;
};

}  // namespace norvane::server
