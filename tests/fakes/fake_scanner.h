#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "server/scanner/scanner_access.h"

namespace norvane::testing {

// An in-memory scanner layer for tests: records every call as a line of text (such as
// "setPixelType 2") and answers as its public fields say. Acquisitions hand out the queued pages,
// which stand for images of the given size; files written hold a short description of what was
// written, so tests can see which pages went where.
class FakeScanner : public server::ScannerAccess {
  public:
    struct Page {
        std::int32_t width = 850;
        std::int32_t height = 1100;
        bool blank = false;
    };
    struct Image {
        Page page;
        double horizontalDpi = 0;
        double verticalDpi = 0;
    };

    // Answers.
    std::vector<std::string> sources{"Fake Scanner A", "Fake Scanner B"};
    bool openSucceeds = true;
    std::deque<Page> pages;          // what the next acquisitions bring, in order
    bool feederSensorLoaded = true;  // the answer of feederLoaded
    double physicalWidth = 8.5;
    double physicalHeight = 11.69;
    bool beginMultipageSucceeds = true;
    std::size_t documentPageLimit = 0;  // addPage reports a full document at this many; 0: never
    bool acquireToFileWrites = true;
    bool errorIsPending = false;
    // The administrator's document settings of every source.
    server::settings::DocumentSettings documents;

    // Observations.
    std::vector<std::string> calls;
    std::map<server::ImageHandle, Image> images;  // images not yet released
    std::vector<std::string> reportedErrors;
    std::int32_t teardowns = 0;
    // The page stage set last (setPageStage).
    std::shared_ptr<const server::PageStage> pageStage;

    // Calls whose text starts with `prefix`, in order.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const;

    void applyConnectionPresets() override;
    bool listSources() override;
    std::optional<std::string> nextSourceName() override;
    bool openDefaultSource() override;
    bool openSource(const std::string& name) override;
    bool closeSource() override;
    void stopSource() override;
    void closeSourceManager() override;
    void unloadSourceManager() override;
    server::TwainState state() override;

    void previewPreparation() override;
    void setPixelType(std::int32_t pixelType) override;
    void setTransferCount(std::int32_t count) override;
    void setAutoScan(std::int32_t on) override;
    void setFeeder(std::int32_t on) override;
    void setDuplex(std::int32_t on) override;
    void setMultiTransfer(std::int32_t on) override;
    void setPaperSize(std::int32_t code) override;
    void setResolution(double dpi) override;
    void setBrightness(double value) override;
    void setContrast(double value) override;
    double resolution() override;
    void setScanArea(double left, double top, double right, double bottom) override;
    double readCapability(std::int32_t code) override;
    bool feederLoaded() override;
    void feederPreparation() override;
    void feederPreparation(std::int32_t value) override;
    server::settings::DocumentSettings documentSettings() override;

    server::ImageHandle acquireToMemory() override;
    bool acquireToFile(const std::filesystem::path& path) override;

    void setImageResolution(server::ImageHandle image, double horizontal, double vertical) override;
    server::ImageHandle cropImage(server::ImageHandle image, std::int32_t left, std::int32_t top,
                                  std::int32_t width, std::int32_t height) override;
    void releaseImage(server::ImageHandle image) override;
    bool isBlank(server::ImageHandle image, double threshold) override;

    void setSaveQuality(std::int32_t quality) override;
    void setPixelTypeCompression(std::int32_t pixelType, std::int32_t tiffCompression) override;
    bool writeBitmapFile(server::ImageHandle image, const std::filesystem::path& path) override;
    bool writeImageFile(server::ImageHandle image, const std::filesystem::path& path) override;
    void setPageStage(std::shared_ptr<const server::PageStage> stage) override;
    bool beginMultipageFile(const std::filesystem::path& path) override;
    server::DocumentPage addPage(server::ImageHandle image) override;
    bool endMultipageFile() override;

    bool errorPending() override;
    void reportError(const std::string& text) override;

  private:
    void record(std::string call) { calls.push_back(std::move(call)); }
    void writeDescription(const std::filesystem::path& path, const std::string& text);

    bool sourceOpen_ = false;
    std::size_t nextListed_ = 0;
    double resolution_ = 0;
    server::ImageHandle nextHandle_ = 1;
    std::filesystem::path multipagePath_;
    std::vector<std::string> multipagePages_;
};

}  // namespace norvane::testing
