/*
 * Reads mapped scanner buttons on one thread and hands a press that counts to a handler. A round
 * of run() has attachedDevices() find the device behind each scanner name; poll() then takes the
 * claim, opens the device, lets readButtons() read and judge the sensors, and closes it. The
 * handler runs inside that poll, and afterJob() reads once more before the device is closed. The
 * Watched records are filled before the thread starts and are used by that thread alone
 * afterwards, so they take no lock; mutex_ guards finished_ and serves the waits.
 */
#include "server/buttons/button_poller.h"

#include <algorithm>

#include "common/caught_fault.h"
#include "common/traced_state.h"
#include "server/buttons/backend_buttons.h"

namespace norvane::server::buttons {

namespace {

// The last outcome for a scanner. Besides being traced, it keeps log messages to one per change: a
// message is written when the state is about to change, not at each poll.
enum class PollState { Starting, Watching, Busy, HeldElsewhere, Absent };

std::string_view pollStateName(PollState state) {
    switch (state) {
        case PollState::Starting:
            return "starting";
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

// Gives names in the map's order, quoted: sensors email and scan become "email", "scan" with the
// quotes, and an empty map becomes the bare word none.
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
        : scanner(std::move(name)), state("buttons of " + scanner, PollState::Starting) {}

    // Must stay declared before state, whose initializer builds its label from this member.
    std::string scanner;
    std::vector<ButtonMapping> mappings;
    // Runs parallel to mappings: detectors[i] follows the button of mappings[i], so the two must
    // grow together.
    std::vector<PressDetector> detectors;
    // The sensors of the mappings without duplicates; two mappings may share one sensor and differ
    // in the value they wait for.
    std::vector<std::string> sensors;
    // Sensors found missing on the device, each reported once.
    std::vector<std::string> missingReported;
    TracedState<PollState, pollStateName> state;
};

// Groups the mappings by scanner name, in the order the names first appear. The pause is clamped,
// so 100 ms becomes 250 ms and 900 ms becomes 500 ms.
ButtonPoller::ButtonPoller(ScannerAccess& scanner, ScannerClaim& claim,
                           std::vector<ButtonMapping> mappings, DeviceFinder findDevice,
                           PressHandler pressed, LogWriter log, std::chrono::milliseconds pause)
    : scanner_(scanner),
      claim_(claim),
      findDevice_(std::move(findDevice)),
      pressed_(std::move(pressed)),
      log_(std::move(log)),
      pause_(std::clamp(pause, kShortestPause, kLongestPause)),
      started_(std::chrono::steady_clock::now()) {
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
    // Started last, when watched_ is complete, because the thread walks it without a lock.
    if (!watched_.empty()) {
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
}

ButtonPoller::~ButtonPoller() {
    // The thread is joinable here unless there was no mapping or stop() already joined it. The
    // jthread member then joins as it is destroyed, with no deadline, so a stuck driver call would
    // block here; stop() is the way to wait for a limited time.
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
    // A thread cannot be joined with a time limit, so the wait is for finished_, which the thread
    // sets as its last step. After a false return the thread is still joinable and stop() may be
    // called again.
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
    // An exception from the log writer ends here, so a failed log line does not cut a poll short.
    try {
        log_(text);
    } catch (...) {
        reportCaughtFault("activity log");
    }
}

void ButtonPoller::run(std::stop_token stop) {
    // A destructor sets the flag on both ways out of run(), the end of the loop and the return
    // inside it; without it stop() would wait out its whole deadline.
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
        for (auto& [device, group] : attachedDevices()) {
            if (stop.stop_requested()) {
                return;
            }
            // One device's failure is reported and the round goes on with the next device.
            try {
                poll(device, group, stop);
            } catch (...) {
                reportCaughtFault("button poll of " + device);
            }
        }
        // The pause counts from start to start: at 300 ms, a round of 100 ms is followed by a wait
        // of 200 ms. A round of 450 ms leaves next 150 ms in the past, so it is moved to now and
        // the next round follows at once.
        next += pause_;
        const auto now = std::chrono::steady_clock::now();
        if (next < now) {
            next = now;  // a slow poll is not made up for with a burst
        }
        std::unique_lock lock(mutex_);
        // The predicate is constantly false, so a stray wake-up does not start a round early; the
        // wait ends at the deadline or on a stop request.
        wake_.wait_until(lock, stop, next, [] { return false; });
    }
}

std::vector<std::pair<std::string, std::vector<ButtonPoller::Watched*>>>
ButtonPoller::attachedDevices() {
    std::vector<std::pair<std::string, std::vector<Watched*>>> devices;
    for (const auto& watched : watched_) {
        // Asked anew in each round, so a scanner that comes back under another device name is
        // followed.
        const std::optional<std::string> device = findDevice_(watched->scanner);
        if (!device) {
            absent(*watched);
            continue;
        }
        // Two scanner names may lead to one device; they share an entry here, so the device is
        // opened and read once a round for both.
        const auto same = std::find_if(devices.begin(), devices.end(),
                                       [&](const auto& entry) { return entry.first == *device; });
        if (same != devices.end()) {
            same->second.push_back(watched.get());
        } else {
            devices.push_back({*device, {watched.get()}});
        }
    }
    return devices;
}

void ButtonPoller::absent(Watched& watched) {
    // Until the first device lists have come, a scanner not listed yet is no news.
    const bool starting = watched.state == PollState::Starting &&
                          std::chrono::steady_clock::now() - started_ < kFirstListing;
    // A scanner that has not been seen yet is passed over silently at 4 s and logged as absent
    // from 5 s on. The detectors below are told of the missed reading in either case.
    if (!starting && watched.state != PollState::Absent) {
        log("Buttons of " + watched.scanner + " are not read: the scanner is not attached");
        watched.state.set(PollState::Absent, "not in the device list");
    }
    for (PressDetector& detector : watched.detectors) {
        detector.missed();
    }
}

void ButtonPoller::poll(const std::string& device, const std::vector<Watched*>& group,
                        std::stop_token stop) {
    // Records a poll that read nothing for all names of the device, and counts it as one skip
    // however many names there are.
    const auto missAll = [&](PollState state, const std::string& why) {
        for (Watched* watched : group) {
            watched->state.set(state, why);
            for (PressDetector& detector : watched->detectors) {
                detector.missed();
            }
        }
        ++skips_;
    };
    // Held until poll() returns, so it covers the reading, the press handler and the teardown
    // below.
    ScannerClaimHold hold(claim_, ScannerUser::DeviceProbe, "a button poll of " + device);
    if (!hold.held()) {
        missAll(PollState::Busy, "held by " + claim_.holderName());
        return;
    }
    try {
        scanner_.applyConnectionPresets();
        if (scanner_.openSource(device)) {
            readButtons(device, group, stop);
        } else {
            // Logged before missAll() sets HeldElsewhere, because the old state is what tells a
            // first failure from a repeated one.
            for (Watched* watched : group) {
                if (watched->state != PollState::HeldElsewhere) {
                    log("Buttons of " + watched->scanner + " are not read while " + device +
                        " cannot be opened (another program may hold it)");
                }
            }
            missAll(PollState::HeldElsewhere, "the device did not open");
        }
    } catch (...) {
        reportCaughtFault("button poll of " + device);
    }
    // Closed whatever happened: a device left open would be held against the next job.
    try {
        scanner_.teardown();
    } catch (...) {
        reportCaughtFault("button poll of " + device + " could not close");
    }
}

void ButtonPoller::readButtons(const std::string& device, const std::vector<Watched*>& group,
                               std::stop_token stop) {
    // One read for every mapping of the device, whatever name the settings give it: a latched
    // press is given once.
    std::vector<std::string> sensors;
    // The union of what the names ask for: "scan" under one name and "scan" and "email" under
    // another make one read of two sensors.
    for (Watched* watched : group) {
        for (const std::string& sensor : watched->sensors) {
            if (std::find(sensors.begin(), sensors.end(), sensor) == sensors.end()) {
                sensors.push_back(sensor);
            }
        }
    }
    const auto readings = scanner_.readSensors(sensors);
    // Counts polls, so the extra reads of afterJob() and reportMissingSensor() are left out.
    ++reads_;
    const auto now = std::chrono::steady_clock::now();
    for (Watched* watched : group) {
        // Leaving Busy is not announced, since entering it was not logged either. The check must
        // come before the state is set to Watching.
        if (watched->state == PollState::HeldElsewhere || watched->state == PollState::Absent) {
            log("Buttons of " + watched->scanner + " are read again");
        }
        watched->state.set(PollState::Watching, "read");
        for (std::size_t i = 0; i < watched->mappings.size(); ++i) {
            const ButtonMapping& mapping = watched->mappings[i];
            const auto reading = readings.find(mapping.sensor);
            if (reading == readings.end()) {
                reportMissingSensor(*watched, mapping, device);
                continue;
            }
            const bool down = showsPress(mapping, reading->second);
            switch (watched->detectors[i].read(down, now)) {
                case PressDetector::Seen::Press:
                    log("Button " + mapping.name + " pressed on " + watched->scanner + " (" +
                        mapping.sensor + " = " + reading->second.text + ")");
                    if (pressed_) {
                        // The handler runs here, on this thread, and the job is over when it
                        // returns. The other readings of this poll are then dropped as out of
                        // date, so of two buttons down in one read the first in mapping order
                        // starts a job and the second is left to afterJob(). If the handler
                        // throws, poll() catches it and still closes the device, but afterJob()
                        // does not run.
                        pressed_(ButtonPress{mapping, device, now, stop});
                        afterJob(device, group, sensors);
                        return;
                    }
                    break;
                case PressDetector::Seen::PressWhileBusy:
                    log("Button " + mapping.name + " pressed on " + watched->scanner +
                        " while the scanner was busy: ignored");
                    break;
                case PressDetector::Seen::SamePress:
                case PressDetector::Seen::Nothing:
                    break;
            }
        }
    }
}

void ButtonPoller::afterJob(const std::string& device, const std::vector<Watched*>& group,
                            const std::vector<std::string>& sensors) {
    // The job held the scanner: what was read before it is out of date. Read at once, on the
    // device the job leaves open, what is down now was pressed while the job ran (or is the
    // job's own button, still held), and a press after this read is a press again.
    for (Watched* watched : group) {
        // This covers the detectors of all names of the device, not just the one whose button was
        // pressed.
        for (PressDetector& detector : watched->detectors) {
            detector.missed();
        }
    }
    std::map<std::string, SensorReading> readings;
    try {
        readings = scanner_.readSensors(sensors);
    } catch (...) {
        reportCaughtFault("button poll of " + device + " after a job");
        // The detectors stay marked as missed, so the next poll's reading is the first they get
        // after the gap.
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    for (Watched* watched : group) {
        for (std::size_t i = 0; i < watched->mappings.size(); ++i) {
            const ButtonMapping& mapping = watched->mappings[i];
            const auto reading = readings.find(mapping.sensor);
            // Each detector with a reading is given it, though only a press while busy is logged.
            // A sensor missing here is passed over; readButtons() reports it.
            if (reading != readings.end() &&
                watched->detectors[i].read(showsPress(mapping, reading->second), now) ==
                    PressDetector::Seen::PressWhileBusy) {
                log("Button " + mapping.name + " pressed on " + watched->scanner +
                    " while the scanner was busy: ignored");
            }
        }
    }
}

void ButtonPoller::reportMissingSensor(Watched& watched, const ButtonMapping& mapping,
                                       const std::string& device) {
    if (std::find(watched.missingReported.begin(), watched.missingReported.end(), mapping.sensor) !=
        watched.missingReported.end()) {
        return;
    }
    // Noted before the message is built, so the sensor is not reported again even if reading the
    // list for the message throws. When several mappings use the sensor, the message names the
    // first one met.
    watched.missingReported.push_back(mapping.sensor);
    const BackendButtons* known = buttonsOfDevice(device);
    std::string knownText;
    if (known != nullptr) {
        for (std::string_view name : known->sensors) {
            knownText += (knownText.empty() ? "" : ", ") + std::string(name);
        }
        knownText = "; its backend's buttons are " + knownText;
    }
    // Reads the device for its list of sensors, which needs it open; readButtons(), the one
    // caller, runs while it is.
    log("Button " + mapping.name + ": " + device + " has no sensor \"" + mapping.sensor +
        "\" (its sensors: " + sensorList(scanner_.readSensors({})) + knownText + ")");
}

}  // namespace norvane::server::buttons
