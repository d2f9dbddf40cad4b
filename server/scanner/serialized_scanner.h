#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "server/scanner/scanner_access.h"

namespace norvane::server {

// A scanner layer shared by the server's threads: every call of the wrapped layer runs under one
// lock, and the source list is answered from a copy that a background thread keeps current.
//
// Enumerating devices is slow (seconds, for network discovery), and every client asks for the
// list first, so the list must not wait for it. Refresh rule:
//   - enumerate at start, then again `refreshPause` after the end of each enumeration;
//   - never while a connection is using the layer: from a connection's first call to the wrapped
//     layer until the unloadSourceManager of its teardown, refreshes wait, and they wait a further
//     `refreshPause` after it, for a connection that tears down and goes on (a scan job reports
//     its errors and sends its file after its own teardown);
//   - a list asked for before the first enumeration has ended waits for it (or runs it, when the
//     asking connection is what holds the refresher back).
// A device attached or removed is therefore listed at most one pause and two enumerations later.
//
// A connection that only lists sources never reaches the wrapped layer: its connection presets
// are held back until its first other call, and a teardown that follows no such call is skipped,
// since the layer is still in the closed state in which the previous teardown left it. Such a
// connection thus never waits for an enumeration.
class SerializedScanner : public ScannerAccess {
  public:
    static constexpr std::chrono::milliseconds kDefaultRefreshPause{1000};
    // Lists the devices without the wrapped layer (in a helper process); nothing on failure or
    // when the stop token, the layer's end, asks it to give up.
    using Enumerator = std::function<std::optional<std::vector<std::string>>(std::stop_token)>;

    explicit SerializedScanner(ScannerAccess& inner,
                               std::chrono::milliseconds refreshPause = kDefaultRefreshPause);
    // Owns the wrapped layer as well.
    explicit SerializedScanner(std::unique_ptr<ScannerAccess> inner,
                               std::chrono::milliseconds refreshPause = kDefaultRefreshPause);
    // Enumerates through `enumerator` instead, without holding the layer: a connection's call
    // never waits for an enumeration. The refresh rule stays, but a list found while a
    // connection used the layer does not replace the last one, since a device in use may be
    // missing from it. The names found are passed to the layer (knowSources).
    SerializedScanner(ScannerAccess& inner, Enumerator enumerator,
                      std::chrono::milliseconds refreshPause = kDefaultRefreshPause);
    SerializedScanner(std::unique_ptr<ScannerAccess> inner, Enumerator enumerator,
                      std::chrono::milliseconds refreshPause = kDefaultRefreshPause);
    // Waits for an enumeration in progress to end.
    ~SerializedScanner() override;
    SerializedScanner(const SerializedScanner&) = delete;
    SerializedScanner& operator=(const SerializedScanner&) = delete;

    // How many enumerations have ended; for observers that wait for a fresh list.
    std::size_t enumerations() const;
    // The device list as last enumerated, without touching a connection's listing; nothing
    // before the first enumeration has ended.
    std::optional<std::vector<std::string>> currentSources() const;

    void applyConnectionPresets() override;
    bool listSources() override;
    std::optional<std::string> nextSourceName() override;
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

    ImageHandle acquireToMemory() override;
    bool acquireToImageFile(const std::filesystem::path& path) override;
    DocumentPage acquireToDocument(std::optional<double> blankThreshold) override;
    bool acquireToFile(const std::filesystem::path& path) override;

    void setImageResolution(ImageHandle image, double horizontal, double vertical) override;
    ImageHandle cropImage(ImageHandle image, std::int32_t left, std::int32_t top,
                          std::int32_t width, std::int32_t height) override;
    void releaseImage(ImageHandle image) override;
    bool isBlank(ImageHandle image, double threshold) override;

    void setSaveQuality(std::int32_t quality) override;
    void setPixelTypeCompression(std::int32_t pixelType, std::int32_t tiffCompression) override;
    bool writeBitmapFile(ImageHandle image, const std::filesystem::path& path) override;
    bool writeImageFile(ImageHandle image, const std::filesystem::path& path) override;
    bool beginMultipageFile(const std::filesystem::path& path) override;
    DocumentPage addPage(ImageHandle image) override;
    bool endMultipageFile() override;

    bool errorPending() override;
    void reportError(const std::string& text) override;

  private:
    // Runs `call` on the wrapped layer under the layer lock, after the held-back presets.
    template <typename Call>
    decltype(auto) forward(Call&& call);

    void refreshUntilStopped(std::stop_token stop);
    // Time since a connection last released the layer. Called under the layer lock.
    std::chrono::steady_clock::duration quietTime() const;
    // The wrapped layer's list; nothing when the layer failed. Called under the layer lock.
    std::optional<std::vector<std::string>> enumerate();
    // The enumerator's list, found without the layer lock and under the enumeration lock, which
    // the caller holds; the names are passed to the layer. Nothing when it failed, or when a
    // connection used the layer meanwhile and there is a list already.
    std::optional<std::vector<std::string>> enumerateAside();
    void publish(std::optional<std::vector<std::string>> names);
    // A failed enumeration goes to standard error; the same fault again only after a list came
    // or the fault changed, since refreshes run every pause.
    void reportEnumerationFault(const std::string& text);

    std::unique_ptr<ScannerAccess> owned_;
    ScannerAccess& inner_;
    const Enumerator enumerator_;
    const std::chrono::milliseconds refreshPause_;

    // Held for every call of the wrapped layer, enumerations included.
    std::mutex layerMutex_;
    // Held for an enumeration through the enumerator, which never runs twice at once; taken
    // before the layer lock, never after it.
    std::mutex enumerationMutex_;
    // How often a connection took the layer from the idle state. Guarded by the layer lock.
    std::size_t layerTaken_ = 0;
    std::condition_variable_any layerIdle_;
    // The connection's use of the layer. Changed by the connection's thread only; inUse_ is
    // changed under the layer lock, since the refresher waits for it to drop.
    std::atomic<bool> presetsHeldBack_{false};
    std::atomic<bool> inUse_{false};
    std::atomic<bool> teardownSkipped_{false};
    // When a connection last released the layer; nothing before the first release.
    std::optional<std::chrono::steady_clock::time_point> releasedAt_;

    // Guards the list, which is read without waiting for the layer.
    mutable std::mutex listMutex_;
    std::vector<std::string> sources_;
    std::size_t enumerations_ = 0;
    std::string reportedFault_;  // the enumeration fault last reported; empty after a list
    std::vector<std::string> listing_;
    std::size_t nextListed_ = 0;

    std::jthread refresher_;
};

}  // namespace norvane::server
