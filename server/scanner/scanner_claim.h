#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/traced_state.h"

namespace norvane::server {

// Who uses the scanner. The server has one scanner user at a time across its protocols: a
// Norvane connection, a page job (of an eSCL client or of the web page) or a job started by a
// button of the scanner holds the scanner until it ends; a look at a device's options or sensors
// (done between users, to learn what the HTTP side offers, or whether a button was pressed) holds
// it only for a moment, so the others wait for it instead of being turned away.
enum class ScannerUser { NorvaneConnection, PageJob, WebScan, ButtonJob, DeviceProbe };

// Whether the scanner is held, as the claim's trace names it.
enum class ClaimState { Free, Held };
std::string_view claimStateName(ClaimState state);

// The one-user-at-a-time rule, shared by the Norvane listener and the HTTP side.
//
//   free ── take ──> held by one user ── release ──> free
//   a take while held: waits (up to `probeWait`) only while a device probe holds it, else fails.
//
// Under --trace every change says who took or gave back the scanner, and a refused take names
// the holder, so that "the scanner stayed busy" can be traced to whoever held it.
class ScannerClaim {
  public:
    static constexpr std::chrono::milliseconds kDefaultProbeWait{10000};

    explicit ScannerClaim(std::chrono::milliseconds probeWait = kDefaultProbeWait)
        : probeWait_(probeWait) {}
    ScannerClaim(const ScannerClaim&) = delete;
    ScannerClaim& operator=(const ScannerClaim&) = delete;

    // Takes the scanner for `user`; false when another user holds it. A device probe never
    // waits: it tries again later. `who` names the user in the trace ("a Norvane connection from
    // 192.168.1.20", "page job 5e1c... for 192.168.1.20"); empty, the kind of user alone.
    bool take(ScannerUser user, std::string who = {});
    // The device probe that holds the scanner goes on as `user` without letting it go (a button
    // poll that found a press scans on the device it has open): from now on the others are turned
    // away as by any user, also those that were waiting for the probe. Only the probe's own
    // thread may call it; nothing happens while no probe holds the scanner.
    void continueAs(ScannerUser user, std::string who);
    void release();
    // The current holder, if any.
    std::optional<ScannerUser> holder() const;
    // The holder as the trace names it; empty while the scanner is free.
    std::string holderName() const;
    // The busy rule that every front tells its clients: the scanner is in use while a Norvane
    // connection or a page job holds it. A device probe is over in a moment and does not count.
    bool inUse() const;

  private:
    const std::chrono::milliseconds probeWait_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    TracedState<ClaimState, claimStateName> state_{"scanner claim", ClaimState::Free};
    // The holder while the state is Held.
    ScannerUser user_ = ScannerUser::DeviceProbe;
    std::string who_;
};

// Holds the claim for a scope when it could be taken.
class ScannerClaimHold {
  public:
    ScannerClaimHold(ScannerClaim& claim, ScannerUser user, std::string who = {})
        : claim_(claim), held_(claim.take(user, std::move(who))) {}
    ~ScannerClaimHold() {
        if (held_) {
            claim_.release();
        }
    }
    ScannerClaimHold(const ScannerClaimHold&) = delete;
    ScannerClaimHold& operator=(const ScannerClaimHold&) = delete;
    bool held() const { return held_; }

  private:
    ScannerClaim& claim_;
    bool held_;
};

}  // namespace norvane::server
