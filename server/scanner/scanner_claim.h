#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace norvane::server {

// Who uses the scanner. The server has one scanner user at a time across its protocols: a
// Norvane connection or an eSCL job holds the scanner until it ends; a look at a device's options
// (done between users, to learn what the eSCL endpoint offers) holds it only for a moment, so the
// others wait for it instead of being turned away.
enum class ScannerUser { NorvaneConnection, EsclJob, DeviceProbe };

// The one-user-at-a-time rule, shared by the Norvane listener and the eSCL endpoint.
//
//   free ── take ──> held by one user ── release ──> free
//   a take while held: waits (up to `probeWait`) only while a device probe holds it, else fails.
class ScannerClaim {
  public:
    static constexpr std::chrono::milliseconds kDefaultProbeWait{10000};

    explicit ScannerClaim(std::chrono::milliseconds probeWait = kDefaultProbeWait)
        : probeWait_(probeWait) {}
    ScannerClaim(const ScannerClaim&) = delete;
    ScannerClaim& operator=(const ScannerClaim&) = delete;

    // Takes the scanner for `user`; false when another user holds it. A device probe never
    // waits: it tries again later.
    bool take(ScannerUser user);
    void release();
    // The current holder, if any.
    std::optional<ScannerUser> holder() const;

  private:
    const std::chrono::milliseconds probeWait_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::optional<ScannerUser> holder_;
};

// Holds the claim for a scope when it could be taken.
class ScannerClaimHold {
  public:
    ScannerClaimHold(ScannerClaim& claim, ScannerUser user)
        : claim_(claim), held_(claim.take(user)) {}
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
