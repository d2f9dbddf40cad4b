#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/imaging/page_stage.h"
#include "server/imaging/pixel_type.h"
#include "server/scanner/sensor_reading.h"
#include "server/scanner/source_description.h"
#include "server/settings/scanner_settings.h"

namespace norvane::server {

// An image held by the scanner layer. The layer owns the pixels; callers pass the handle back to
// the layer's image operations and give it up with releaseImage. 0 means "no image".
using ImageHandle = std::uint64_t;
inline constexpr ImageHandle kNoImage = 0;

// Capability codes as TWAIN numbers them, since they travel on the wire (pixel types: see
// pixel_type.h).
inline constexpr std::int32_t kCapPhysicalWidth = 4369;
inline constexpr std::int32_t kCapPhysicalHeight = 4370;
inline constexpr std::int32_t kPaperSizeA4 = 1;

// TWAIN-like session states kept by the layer, numbered as TWAIN numbers them, since C_State
// sends the number:
//
//   1 nothing loaded ── load ──> 3 source manager open ── open ──> 4 source open
//   4 ── start of an acquisition ──> 5 enabled ── page under way ──> 7 transferring
//   7 ── page done, the feeder holds a further page ──> 6 ── next page ──> 7
//   6/7 ── feeder empty or page done without more ──> 4
//   4 ── close source ──> 3 ── close source manager ──> 2 ── unload ──> 1
enum TwainState : std::int32_t {
    kStateNothingLoaded = 1,
    kStateSourceManagerLoaded = 2,
    kStateSourceManagerOpen = 3,
    kStateSourceOpen = 4,
    kStateEnabled = 5,
    kStateMorePending = 6,  // TWAIN's "transfer ready": the feeder's next page is started
    kStateTransferring = 7,
};

// The state as the trace and the activity log name it: "4 source open".
std::string_view twainStateName(TwainState state);

// What became of a page meant for the multipage document (addPage, acquireToDocument).
enum class DocumentPage {
    kAdded,         // it is in the document
    kDocumentFull,  // it is in, and the document takes no further page (page count)
    kLeftOut,       // the blank test found it blank: it is not in the document
    kFailed,        // not in the document: no document or image, or the file failed (reported)
    kNoPage,        // acquireToDocument: no page came
};

// The scanner layer of the server: every operation the command service, the parameter block and
// the scan job use, one method per role. Lengths are in inches. All calls of one connection come
// from that connection's worker thread.
class ScannerAccess {
  public:
    virtual ~ScannerAccess() = default;

    // Session.
    virtual void applyConnectionPresets() = 0;
    virtual bool listSources() = 0;
    // The next name of the listing started by listSources; empty when the listing is over.
    virtual std::optional<std::string> nextSourceName() = 0;
    // Devices listed elsewhere (a helper process), which the layer may open without a listing of
    // its own.
    virtual void knowSources(const std::vector<ListedSource>& sources) {
        static_cast<void>(sources);
    }
    // The device `name` as the last device list gave it, with its maker and model; nothing when
    // the list did not name it or the layer cannot tell.
    virtual std::optional<ListedSource> listedSource(const std::string& name) {
        static_cast<void>(name);
        return std::nullopt;
    }
    // What of the administrator's settings for the device `name` (see server/settings) the device
    // does not take: an option it lacks, a value beyond the option's constraint. Each names the
    // file and line of its setting. Empty when all fit or nothing is set for it; nothing when the
    // device could not be looked at. Opens and closes the device: call with no source open.
    virtual std::optional<std::vector<std::string>> settingsMisfits(const std::string& name) {
        static_cast<void>(name);
        return std::vector<std::string>{};
    }
    // True when the source is open.
    virtual bool openDefaultSource() = 0;
    virtual bool openSource(const std::string& name) = 0;
    // True when a source was open and is closed now.
    virtual bool closeSource() = 0;
    virtual void stopSource() = 0;
    virtual void closeSourceManager() = 0;
    virtual void unloadSourceManager() = 0;
    virtual TwainState state() = 0;

    // Stop, close the source, close and unload the source manager; safe in any state.
    void teardown() {
        stopSource();
        closeSource();
        closeSourceManager();
        unloadSourceManager();
    }

    // Settings of the open source. Settings a device cannot honour are accepted and ignored.
    virtual void previewPreparation() = 0;
    virtual void setPixelType(std::int32_t pixelType) = 0;
    virtual void setTransferCount(std::int32_t count) = 0;
    virtual void setAutoScan(std::int32_t on) = 0;
    virtual void setFeeder(std::int32_t on) = 0;
    virtual void setDuplex(std::int32_t on) = 0;
    virtual void setMultiTransfer(std::int32_t on) = 0;
    virtual void setPaperSize(std::int32_t code) = 0;
    virtual void setResolution(double dpi) = 0;
    // Pages streamed into image files and documents come out exactly this many pixels wide and
    // high (cut, or completed by repeating the last pixel and row) until the source is closed; 0
    // keeps the device's size. Pages read whole, and layers that cannot stream, ignore it.
    virtual void setExactPageSize(std::int32_t, std::int32_t) {}
    virtual void setBrightness(double value) = 0;
    virtual void setContrast(double value) = 0;
    virtual double resolution() = 0;
    virtual void setScanArea(double left, double top, double right, double bottom) = 0;
    virtual double readCapability(std::int32_t code) = 0;
    virtual bool feederLoaded() = 0;
    // Feeder preparation is two calls: first without a value, then with one.
    virtual void feederPreparation() = 0;
    virtual void feederPreparation(std::int32_t value) = 0;
    // What the open source offers; nothing when no source is open or the layer cannot tell.
    virtual std::optional<SourceDescription> describeSource() { return std::nullopt; }
    // What the administrator's settings ask to be done to the pages of the open source's
    // documents (see server/settings); nothing set when no source is open or none is asked.
    virtual settings::DocumentSettings documentSettings() { return {}; }
    // The read-only options of the open source that `names` names (a scanner's buttons and other
    // sensors), by name; an empty list reads every one it has. An option the source lacks is left
    // out; nothing when no source is open or the layer cannot tell. Reading may clear what a
    // device latched until it was read.
    virtual std::map<std::string, SensorReading> readSensors(
        const std::vector<std::string>& names) {
        static_cast<void>(names);
        return {};
    }

    // Acquisition.
    // Stops the page under way, from any thread, while another thread acquires it (a client
    // cancelled its job): the device is cancelled as soon as its read under way returns, the
    // acquisition ends without a page and records no error for it, and no further page starts
    // until the source is closed. Nothing happens without a source open. Layers that cannot stop
    // a page let it end as it would.
    virtual void cancelAcquisition() {}
    virtual ImageHandle acquireToMemory() = 0;
    // Writes one page as BMP; true when the file holds it.
    virtual bool acquireToFile(const std::filesystem::path& path) = 0;
    // Acquires one page into an image file as writeImageFile writes it. False when no page came;
    // true when one did, even if its file could not be written (then there is no file, and the
    // failure went to the reporter). Layers that can pass the rows on as they are scanned
    // override this, so the page is never held whole.
    virtual bool acquireToImageFile(const std::filesystem::path& path) {
        const ImageHandle image = acquireToMemory();
        if (image == kNoImage) {
            return false;
        }
        writeImageFile(image, path);
        releaseImage(image);
        return true;
    }
    // Acquires one page into the document begun by beginMultipageFile: kNoPage when no page
    // came, otherwise what addPage answers. With a threshold, a page isBlank finds blank is left
    // out.
    virtual DocumentPage acquireToDocument(std::optional<double> blankThreshold) {
        const ImageHandle image = acquireToMemory();
        if (image == kNoImage) {
            return DocumentPage::kNoPage;
        }
        return addToDocument(image, blankThreshold);
    }
    // Why the page that acquireToDocument last left out was found blank, for the job to report.
    virtual std::string whyLeftOut() { return "found blank"; }

    // Images.
    virtual void setImageResolution(ImageHandle image, double horizontal, double vertical) = 0;
    virtual ImageHandle cropImage(ImageHandle image, std::int32_t left, std::int32_t top,
                                  std::int32_t width, std::int32_t height) = 0;
    virtual void releaseImage(ImageHandle image) = 0;
    // Whether the page holds nothing worth keeping. The jobs name the test by a share of dark
    // pixels (0.02), but no share can tell a blank page with punch holes from a page of one line:
    // layers judge the page by its marks of text size (server/imaging/blank_rule.h), and a
    // threshold only asks for the test.
    virtual bool isBlank(ImageHandle image, double threshold) = 0;

    // Image files. Files are created without following symbolic links and readable by their owner
    // only; an existing file at the path is replaced.
    virtual void setSaveQuality(std::int32_t quality) = 0;
    virtual void setPixelTypeCompression(std::int32_t pixelType, std::int32_t tiffCompression) = 0;
    // Each writer answers true when the file holds the image.
    virtual bool writeBitmapFile(ImageHandle image, const std::filesystem::path& path) = 0;
    // The format follows the extension: bmp, gif, jpg, pdf, png, tif (any letter case).
    virtual bool writeImageFile(ImageHandle image, const std::filesystem::path& path) = 0;
    // The pages of the image files begun from now on pass through `stage` (see
    // server/imaging/page_stage.h), until a next connection's presets or the unloading of the
    // source manager; null for none. Layers that write no files themselves ignore it.
    virtual void setPageStage(std::shared_ptr<const PageStage> stage) { static_cast<void>(stage); }
    // Multipage PDF or TIFF, by extension. The file is created when the document begins and held
    // until it ends; begin and end answer true on success.
    virtual bool beginMultipageFile(const std::filesystem::path& path) = 0;
    virtual DocumentPage addPage(ImageHandle image) = 0;
    virtual bool endMultipageFile() = 0;

    // Errors recorded by the layer (device failures during acquisition).
    virtual bool errorPending() = 0;
    virtual void reportError(const std::string& text) = 0;

  protected:
    // An acquired page into the document, unless the blank test leaves it out; either way the
    // image is released.
    DocumentPage addToDocument(ImageHandle image, std::optional<double> blankThreshold) {
        DocumentPage result = DocumentPage::kLeftOut;
        if (!(blankThreshold && isBlank(image, *blankThreshold))) {
            result = addPage(image);
        }
        releaseImage(image);
        return result;
    }
};

}  // namespace norvane::server
