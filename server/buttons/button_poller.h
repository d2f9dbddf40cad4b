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
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "server/buttons/button_mapping.h"
#include "server/buttons/press_detector.h"
#include "server/scanner/scanner_access.h"
#include "server/scanner/scanner_claim.h"

namespace norvane::server::buttons {

// Watches the buttons an administrator mapped. SANE has no events, so the poller reads the
// mapped sensors of each scanner with a mapping (and of no other) every `pause`, on its own
// thread, and only between users: each poll takes the scanner claim as a device probe, which never
// waits, so a poll is skipped while a Norvane connection, an eSCL job or a web scan holds the
// scanner, and a client that comes during a poll waits for it (a few milliseconds; up to 300 ms
// for a slow backend). A device that SANE cannot open (another program holds it) is not read and
// not taken from that program: the poll is skipped, and logged once until the device opens again.
// Each poll opens the device and closes it again, so between polls the device is free for every
// program on the computer.
//
// A press that counts (press_detector.h) goes to `pressed`, on the poller's thread, while that poll
// still holds the claim and has the device open, so that a job can go on on the same device
// before anyone else takes it (ScannerClaim::continueAs). The scanner's buttons count as unread
// while `pressed` runs, and are read once more as it returns, still on the open device: a press
// seen after a spell in which the scanner was busy, with that job or any other, is logged and
// ignored. (After another user's job the first poll comes up to a pause later, so a press in
// that moment is taken as one while busy.)
//
// The mappings of one device are read together, whatever names the settings give it (its SANE
// name, its maker and model, its title), so that a press a device gives once reaches all of them.
// Each scanner's polls:
//
//   starting ── the device opens ──> watching
//   watching ── the claim is held ──> busy ── the claim is free, the device opens ──> watching
//   watching ── the device does not open ──> held elsewhere ── it opens again ──> watching
//   any ── the scanner is not in the device list ──> absent ── it is listed ──> watching
//   (a scanner not listed in the first 5 s after the start stays "starting", untold, until then)
class ButtonPoller {
  public:
    using PressHandler = std::function<void(const ButtonPress&)>;
    // The SANE device the settings' scanner name stands for now; nothing while it is not attached.
    using DeviceFinder = std::function<std::optional<std::string>(const std::string& scanner)>;
    using LogWriter = std::function<void(std::string_view)>;

    static constexpr std::chrono::milliseconds kShortestPause{250};
    static constexpr std::chrono::milliseconds kLongestPause{500};
    static constexpr std::chrono::milliseconds kDefaultPause{300};

    // `pause` is kept within 250 to 500 ms. Starts polling at once; without a mapping it has
    // nothing to poll and no thread.
    ButtonPoller(ScannerAccess& scanner, ScannerClaim& claim, std::vector<ButtonMapping> mappings,
                 DeviceFinder findDevice, PressHandler pressed, LogWriter log,
                 std::chrono::milliseconds pause = kDefaultPause);
    ~ButtonPoller();
    ButtonPoller(const ButtonPoller&) = delete;
    ButtonPoller& operator=(const ButtonPoller&) = delete;

    // Asks the poller to stop, and waits up to `deadline` for a poll or job under way to end (a job
    // ends after its page under way). False when it is still running (stuck in a device driver):
    // the process must then end without destroying the poller.
    bool stop(std::chrono::milliseconds deadline);

    // For observers: the polls that read sensors, and those skipped because the scanner was in
    // use or could not be opened.
    std::size_t reads() const { return reads_; }
    std::size_t skips() const { return skips_; }

  private:
    struct Watched;

    // How long after the start a scanner not yet listed is not told as missing: the first device
    // lists take that long at most.
    static constexpr std::chrono::seconds kFirstListing{5};

    void run(std::stop_token stop);
    // The devices of the mappings' scanners now, each with the scanners that name it; those
    // absent are told so.
    std::vector<std::pair<std::string, std::vector<Watched*>>> attachedDevices();
    void absent(Watched& watched);
    void poll(const std::string& device, const std::vector<Watched*>& group, std::stop_token stop);
    void readButtons(const std::string& device, const std::vector<Watched*>& group,
                     std::stop_token stop);
    void afterJob(const std::string& device, const std::vector<Watched*>& group,
                  const std::vector<std::string>& sensors);
    void reportMissingSensor(Watched& watched, const ButtonMapping& mapping,
                             const std::string& device);
    void log(const std::string& text) const;

    ScannerAccess& scanner_;
    ScannerClaim& claim_;
    const DeviceFinder findDevice_;
    const PressHandler pressed_;
    const LogWriter log_;
    const std::chrono::milliseconds pause_;
    const std::chrono::steady_clock::time_point started_;
    std::vector<std::unique_ptr<Watched>> watched_;
    std::atomic<std::size_t> reads_{0};
    std::atomic<std::size_t> skips_{0};
    std::mutex mutex_;
    std::condition_variable_any wake_;
    // Set by the thread as it ends, under mutex_.
    bool finished_ = false;
    std::condition_variable_any finishedChanged_;
    // Last: its thread uses everything above.
    std::jthread thread_;
};

}  // namespace norvane::server::buttons
