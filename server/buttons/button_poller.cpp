#include "server/buttons/button_poller.h"

#include <algorithm>

#include "common/caught_fault.h"
#include "common/traced_state.h"
#include "server/buttons/backend_buttons.h"

namespace norvane::server::buttons {

namespace {

enum class PollState { Watching, Busy, HeldElsewhere, Absent };

std::string_view pollStateName(PollState state) {
    switch (state) {
        case PollState::Watching:
            return "watching";
        case PollState::Busy:
            return "busy";
        case PollState::HeldElsewhere:
            return "held elsewhere";
        case PollState::Absent:
            break;
    }
    return "absent";
}

std::string sensorList(const std::map<std::string, SensorReading>& sensors) {
    std::string list;
    for (const auto& [name, reading] : sensors) {
        list += (list.empty() ? "\"" : ", \"") + name + "\"";
    }
    return list.empty() ? "none" : list;
}

}  // namespace

// One scanner's mappings and what their readings have shown.
struct ButtonPoller::Watched {
    explicit Watched(std::string name)
        : scanner(std::move(name)), state("buttons of " + scanner, PollState::Watching) {}

    std::string scanner;
    std::vector<ButtonMapping> mappings;
    std::vector<PressDetector> detectors;
    std::vector<std::string> sensors;
    // Sensors found missing on the device, each reported once.
    std::vector<std::string> missingReported;
    TracedState<PollState, pollStateName> state;
};

ButtonPoller::ButtonPoller(ScannerAccess& scanner, ScannerClaim& claim,
                           std::vector<ButtonMapping> mappings, DeviceFinder findDevice,
                           PressHandler pressed, LogWriter log, std::chrono::milliseconds pause)
    : scanner_(scanner),
      claim_(claim),
      findDevice_(std::move(findDevice)),
      pressed_(std::move(pressed)),
      log_(std::move(log)),
      pause_(std::clamp(pause, kShortestPause, kLongestPause)) {
    for (ButtonMapping& mapping : mappings) {
        auto found = std::find_if(watched_.begin(), watched_.end(),
                                  [&](const auto& w) { return w->scanner == mapping.scanner; });
        if (found == watched_.end()) {
            watched_.push_back(std::make_unique<Watched>(mapping.scanner));
            found = watched_.end() - 1;
        }
        Watched& watched = **found;
        if (std::find(watched.sensors.begin(), watched.sensors.end(), mapping.sensor) ==
            watched.sensors.end()) {
            watched.sensors.push_back(mapping.sensor);
        }
        watched.mappings.push_back(std::move(mapping));
        watched.detectors.emplace_back();
    }
    if (!watched_.empty()) {
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
}

ButtonPoller::~ButtonPoller() {
    if (thread_.joinable()) {
        thread_.request_stop();
        wake_.notify_all();
    }
}

bool ButtonPoller::stop(std::chrono::milliseconds deadline) {
    if (!thread_.joinable()) {
        return true;
    }
    thread_.request_stop();
    wake_.notify_all();
    std::unique_lock lock(mutex_);
    if (!finishedChanged_.wait_for(lock, deadline, [this] { return finished_; })) {
        return false;
    }
    lock.unlock();
    thread_.join();
    return true;
}

void ButtonPoller::log(const std::string& text) const {
    if (!log_) {
        return;
    }
    try {
        log_(text);
    } catch (...) {
        reportCaughtFault("activity log");
    }
}

void ButtonPoller::run(std::stop_token stop) {
    struct Finished {
        ButtonPoller& poller;
        ~Finished() {
            std::lock_guard lock(poller.mutex_);
            poller.finished_ = true;
            poller.finishedChanged_.notify_all();
        }
    } finished{*this};
    auto next = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        for (const auto& watched : watched_) {
            if (stop.stop_requested()) {
                return;
            }
            try {
                poll(*watched, stop);
            } catch (...) {
                reportCaughtFault("button poll of " + watched->scanner);
            }
        }
        next += pause_;
        const auto now = std::chrono::steady_clock::now();
        if (next < now) {
            next = now;  // a slow poll is not made up for with a burst
        }
        std::unique_lock lock(mutex_);
        wake_.wait_until(lock, stop, next, [] { return false; });
    }
}

void ButtonPoller::poll(Watched& watched, std::stop_token stop) {
    const std::optional<std::string> device = findDevice_(watched.scanner);
    if (!device) {
        if (watched.state != PollState::Absent) {
            log("Buttons of " + watched.scanner + " are not read: the scanner is not attached");
        }
        watched.state.set(PollState::Absent, "not in the device list");
        for (PressDetector& detector : watched.detectors) {
            detector.missed();
        }
        return;
    }
    ScannerClaimHold hold(claim_, ScannerUser::DeviceProbe, "a button poll of " + *device);
    if (!hold.held()) {
        watched.state.set(PollState::Busy, "held by " + claim_.holderName());
        for (PressDetector& detector : watched.detectors) {
            detector.missed();
        }
        ++skips_;
        return;
    }
    try {
        scanner_.applyConnectionPresets();
        if (scanner_.openSource(*device)) {
            readButtons(watched, *device, stop);
        } else {
            if (watched.state != PollState::HeldElsewhere) {
                log("Buttons of " + watched.scanner + " are not read while " + *device +
                    " cannot be opened (another program may hold it)");
            }
            watched.state.set(PollState::HeldElsewhere, "the device did not open");
            for (PressDetector& detector : watched.detectors) {
                detector.missed();
            }
            ++skips_;
        }
    } catch (...) {
        reportCaughtFault("button poll of " + *device);
    }
    // Closed whatever happened: a device left open would be held against the next job.
    try {
        scanner_.teardown();
    } catch (...) {
        reportCaughtFault("button poll of " + *device + " could not close");
    }
}

void ButtonPoller::readButtons(Watched& watched, const std::string& device, std::stop_token stop) {
    if (watched.state == PollState::HeldElsewhere || watched.state == PollState::Absent) {
        log("Buttons of " + watched.scanner + " are read again");
    }
    watched.state.set(PollState::Watching, "read");
    const auto readings = scanner_.readSensors(watched.sensors);
    ++reads_;
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < watched.mappings.size(); ++i) {
        const ButtonMapping& mapping = watched.mappings[i];
        const auto reading = readings.find(mapping.sensor);
        if (reading == readings.end()) {
            if (std::find(watched.missingReported.begin(), watched.missingReported.end(),
                          mapping.sensor) == watched.missingReported.end()) {
                watched.missingReported.push_back(mapping.sensor);
                const BackendButtons* known = buttonsOfDevice(device);
                std::string knownText;
                if (known != nullptr) {
                    for (std::string_view name : known->sensors) {
                        knownText += (knownText.empty() ? "" : ", ") + std::string(name);
                    }
                    knownText = "; its backend's buttons are " + knownText;
                }
                log("Button " + mapping.name + ": " + device + " has no sensor \"" +
                    mapping.sensor + "\" (its sensors: " + sensorList(scanner_.readSensors({})) +
                    knownText + ")");
            }
            continue;
        }
        const bool down = showsPress(mapping, reading->second);
        switch (watched.detectors[i].read(down, now)) {
            case PressDetector::Seen::Press:
                log("Button " + mapping.name + " pressed on " + watched.scanner + " (" +
                    mapping.sensor + " = " + reading->second.text + ")");
                if (pressed_) {
                    pressed_(ButtonPress{mapping, device, now, stop});
                    // The job held the scanner: what was read before it is out of date, and what
                    // is pressed meanwhile is a press while busy.
                    for (PressDetector& detector : watched.detectors) {
                        detector.missed();
                    }
                    return;
                }
                break;
            case PressDetector::Seen::PressWhileBusy:
                log("Button " + mapping.name + " pressed on " + watched.scanner +
                    " while the scanner was busy: ignored");
                break;
            case PressDetector::Seen::SamePress:
            case PressDetector::Seen::Nothing:
                break;
        }
    }
}

}  // namespace norvane::server::buttons
