#include "server/sane/sane_scanner.h"

#include <algorithm>

#include "server/sane/deferred_cancellation.h"
#include "server/sane/sane_options.h"
#include "server/scanner/make_and_model.h"

// The device session: SANE started and ended, devices listed, opened and closed, the TWAIN-like
// state, and the errors recorded for the next report. Settings, acquisition and image files live
// in sane_scanner_settings.cpp, sane_scanner_acquisition.cpp and sane_scanner_files.cpp.

namespace norvane::server {

namespace {

std::string textOrEmpty(SANE_String_Const text) {
    return text == nullptr ? std::string() : std::string(text);
}

}  // namespace

SaneScanner::SaneScanner(ErrorReporter reportError,
                         std::shared_ptr<const settings::ScannerBook> settings)
    : reportError_(std::move(reportError)), settings_(std::move(settings)) {
    keepCancellationDeferred();
    SANE_Int version = 0;
    const SANE_Status status = sane_init(&version, nullptr);
    saneStarted_ = status == SANE_STATUS_GOOD;
    if (!saneStarted_ && reportError_) {
        reportError_(std::string("SANE could not be started: ") + sane_strstatus(status));
    }
}

SaneScanner::~SaneScanner() {
    multipage_.reset();
    fileSettings_.pageStage.reset();
    images_.clear();
    closeSource();
    if (saneStarted_) {
        sane_exit();
    }
}

bool SaneScanner::setDeviceOption(const std::string& name, const std::string& value) {
    return device_ != nullptr && SaneOptions(device_).setFromText(name, value);
}

// Session.

void SaneScanner::applyConnectionPresets() {
    errors_.clear();
    // A stage is one job's: the next user's files are its own.
    fileSettings_.pageStage.reset();
    relistedForConnection_ = false;
    raiseToSourceManager();
}

void SaneScanner::raiseToSourceManager() {
    enterState(std::max(state_.get(), kStateSourceManagerOpen));
}

// Listing is a query: it leaves the state alone, so a device-list refresh between connections
// changes nothing a connection sees.
bool SaneScanner::listSources() {
    nextListed_ = 0;
    auto names = enumerateDevices();
    listing_ = names ? std::move(*names) : std::vector<std::string>();
    return names.has_value();
}

std::optional<std::vector<std::string>> SaneScanner::enumerateDevices() {
    const SANE_Device** devices = nullptr;
    if (!saneStarted_ || sane_get_devices(&devices, SANE_FALSE) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const SANE_Device** device = devices; *device != nullptr; ++device) {
        names.emplace_back((*device)->name);
        identities_[(*device)->name] = {textOrEmpty((*device)->vendor),
                                        textOrEmpty((*device)->model)};
    }
    knownDevices_ = std::set<std::string>(names.begin(), names.end());
    return names;
}

void SaneScanner::knowSources(const std::vector<ListedSource>& sources) {
    knownDevices_.clear();
    for (const ListedSource& source : sources) {
        knownDevices_.insert(source.name);
        if (!source.vendor.empty() || !source.model.empty()) {
            identities_[source.name] = {source.vendor, source.model};
        }
    }
}

std::optional<ListedSource> SaneScanner::listedSource(const std::string& name) {
    const auto identity = identities_.find(name);
    if (identity == identities_.end()) {
        return std::nullopt;
    }
    return ListedSource{name, identity->second.first, identity->second.second};
}

settings::ScannerSettings SaneScanner::settingsOf(const std::string& name) {
    if (!settings_ || settings_->empty()) {
        return {};
    }
    if (!identities_.contains(name)) {
        // Known from a list made in another process that did not tell the maker and model.
        enumerateDevices();
    }
    std::string shown;
    if (const auto identity = identities_.find(name); identity != identities_.end()) {
        shown = makeAndModel(identity->second.first, identity->second.second);
    }
    return settings_->settingsFor(name, shown);
}

std::optional<std::vector<std::string>> SaneScanner::settingsMisfits(const std::string& name) {
    const DeviceSettings wanted(name, settingsOf(name).saneOptions);
    if (wanted.empty()) {
        return std::vector<std::string>{};
    }
    SANE_Handle handle = nullptr;
    if (!saneStarted_ || !listed(name) || sane_open(name.c_str(), &handle) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    std::vector<std::string> misfits = wanted.checkAndSet(handle);
    sane_close(handle);
    return misfits;
}

bool SaneScanner::holdDeviceSettings() {
    if (device_ == nullptr || pagePending() || deviceSettings_.empty()) {
        return true;
    }
    const std::string refused = deviceSettings_.set(device_);
    if (refused.empty()) {
        return true;
    }
    recordError(refused);
    return false;
}

bool SaneScanner::listed(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    if (!knownDevices_.contains(name) && !relistedForConnection_) {
        relistedForConnection_ = true;
        enumerateDevices();
    }
    return knownDevices_.contains(name);
}

std::optional<std::string> SaneScanner::nextSourceName() {
    if (nextListed_ >= listing_.size()) {
        return std::nullopt;
    }
    return listing_[nextListed_++];
}

bool SaneScanner::openDefaultSource() {
    if (!listSources() || listing_.empty()) {
        recordError("No scanner found");
        return false;
    }
    return openSource(listing_.front());
}

bool SaneScanner::openSource(const std::string& name) {
    raiseToSourceManager();
    if (device_ != nullptr && name == deviceName_) {
        // Opening the open source again (the flatbed job does so for every page) keeps it and
        // everything set on it, the paper size included.
        return true;
    }
    closeSource();
    if (!saneStarted_) {
        return false;
    }
    if (!listed(name)) {
        recordError("Cannot open " + name + ": " + sane_strstatus(SANE_STATUS_INVAL));
        return false;
    }
    SANE_Handle handle = nullptr;
    SANE_Status status = sane_open(name.c_str(), &handle);
    if (status != SANE_STATUS_GOOD && status != SANE_STATUS_DEVICE_BUSY &&
        !relistedForConnection_) {
        // The name may come from a list made in another process (knowSources): backends here
        // may not have seen a device attached since they started, and they look again when they
        // list their devices. A busy device (another program holds it) is there: a listing would
        // only cost its time, which with network backends is seconds.
        relistedForConnection_ = true;
        enumerateDevices();
        status = sane_open(name.c_str(), &handle);
    }
    if (status != SANE_STATUS_GOOD) {
        recordError("Cannot open " + name + ": " + sane_strstatus(status));
        return false;
    }
    settings::ScannerSettings chosen = settingsOf(name);
    DeviceSettings wanted(name, std::move(chosen.saneOptions));
    if (const std::vector<std::string> misfits = wanted.checkAndSet(handle); !misfits.empty()) {
        // Served without them, the device would scan otherwise than its administrator said.
        sane_close(handle);
        std::string text = name + " is not served: its settings do not fit it";
        for (const std::string& misfit : misfits) {
            text += "; " + misfit;
        }
        if (misfitsReported_.insert(name).second && reportError_) {
            reportError_(text);
        }
        recordError(text);
        return false;
    }
    misfitsReported_.erase(name);
    {
        const std::lock_guard lock(handleMutex_);
        device_ = handle;
        cancelled_ = false;
    }
    deviceName_ = name;
    deviceSettings_ = std::move(wanted);
    documentSettings_ = chosen.documents;
    feederEmpty_ = false;
    resolution_ = 0;
    transferCount_ = -1;
    pagesInBatch_ = 0;
    enterState(kStateSourceOpen);
    return true;
}

std::map<std::string, SensorReading> SaneScanner::readSensors(
    const std::vector<std::string>& names) {
    if (device_ == nullptr) {
        return {};
    }
    return SaneOptions(device_).sensors(names);
}

bool SaneScanner::closeSource() {
    if (device_ == nullptr) {
        return false;
    }
    sane_cancel(device_);
    sane_close(device_);
    {
        const std::lock_guard lock(handleMutex_);
        device_ = nullptr;
        cancelled_ = false;
    }
    deviceName_.clear();
    deviceSettings_ = {};
    documentSettings_ = {};
    exactWidth_ = 0;
    exactHeight_ = 0;
    enterState(kStateSourceManagerOpen);
    return true;
}

void SaneScanner::stopSource() {
    if (device_ != nullptr) {
        endBatch();
    }
}

void SaneScanner::closeSourceManager() {
    closeSource();
    enterState(std::min(state_.get(), kStateSourceManagerLoaded));
}

void SaneScanner::unloadSourceManager() {
    closeSource();
    // Nothing of a connection outlives it: images it did not release, a document it did not end.
    multipage_.reset();
    fileSettings_.pageStage.reset();
    images_.clear();
    listing_.clear();
    nextListed_ = 0;
    enterState(kStateNothingLoaded);
}

TwainState SaneScanner::state() {
    return state_;
}

void SaneScanner::enterState(TwainState state) {
    state_.set(state, deviceName_);
}

void SaneScanner::endBatch() {
    if (state_ > kStateSourceOpen) {
        sane_cancel(device_);
    }
    pagesInBatch_ = 0;
    enterState(std::min(state_.get(), kStateSourceOpen));
}

// Errors.

void SaneScanner::recordError(const std::string& text) {
    errors_.push_back(text);
}

bool SaneScanner::errorPending() {
    return !errors_.empty();
}

void SaneScanner::reportError(const std::string& text) {
    std::string report = text;
    for (std::size_t i = 0; i < errors_.size(); ++i) {
        report += (i == 0 ? " (" : "; ") + errors_[i];
    }
    if (!errors_.empty()) {
        report += ")";
    }
    errors_.clear();
    if (reportError_) {
        reportError_(report);
    }
}

}  // namespace norvane::server
