#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

#include "server/scanner/scanner_access.h"

namespace norvane::server {

// A scanner layer that passes every call on to another one, each through one hook: a layer that
// wraps another (to serialise it, to watch it) overrides the hook and only the calls it treats
// otherwise.
class ForwardingScanner : public ScannerAccess {
  public:
    explicit ForwardingScanner(ScannerAccess& inner) : inner_(inner) {}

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
    void setResolution(double dpi) override;
    void setExactPageSize(std::int32_t width, std::int32_t height) override;
    void setBrightness(double value) override;
    void setContrast(double value) override;
    double resolution() override;
    void setScanArea(double left, double top, double right, double bottom) override;
    double readCapability(std::int32_t code) override;
    bool feederLoaded() override;
    void feederPreparation() override;
    void feederPreparation(std::int32_t value) override;
    std::optional<SourceDescription> describeSource() override;
    settings::DocumentSettings documentSettings() override;
    std::map<std::string, SensorReading> readSensors(
        const std::vector<std::string>& names) override;

    // Not through the hook: it must reach the layer while a call of another thread holds it.
    void cancelAcquisition() override { inner_.cancelAcquisition(); }
    ImageHandle acquireToMemory() override;
    bool acquireToFile(const std::filesystem::path& path) override;
    bool acquireToImageFile(const std::filesystem::path& path) override;
    DocumentPage acquireToDocument(std::optional<double> blankThreshold) override;
    std::string whyLeftOut() override;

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
    void reportError(const std::string& text) override;

  protected:
    // Runs `call`, the call `name` (the method's name) of the wrapped layer. An override runs it
    // exactly once, or throws instead; the default runs it as it is.
    virtual void guardCall(std::string_view name, const std::function<void()>& call);

    ScannerAccess& inner() { return inner_; }

  private:
    template <typename Call>
    auto forward(std::string_view name, Call&& call);

    ScannerAccess& inner_;
};

}  // namespace norvane::server
