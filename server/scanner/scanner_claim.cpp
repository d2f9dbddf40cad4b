/*
 * Keeps one scanner user at a time behind a mutex and a condition variable. A take gets a free
 * scanner at once, waits while a device probe holds it, or is refused. A probe can hand its hold
 * on to a real user without a gap, and a release frees the scanner. Both of these wake the waiting
 * takes, which look at the state again under the same mutex.
 */
#include "server/scanner/scanner_claim.h"

#include "common/trace.h"

namespace norvane::server {

namespace {

constexpr std::string_view kTopic = "scanner claim";

std::string kindOf(ScannerUser user) {
    switch (user) {
        case ScannerUser::NorvaneConnection:
            return "a Norvane connection";
        case ScannerUser::PageJob:
            return "a page job";
        case ScannerUser::WebScan:
            return "a web scan";
        case ScannerUser::ButtonJob:
            return "a button job";
        case ScannerUser::DeviceProbe:
            break;
    }
    return "a device probe";
}

}  // namespace

std::string_view claimStateName(ClaimState state) {
    return state == ClaimState::Held ? "held" : "free";
}

bool ScannerClaim::take(ScannerUser user, std::string who) {
    if (who.empty()) {
        who = kindOf(user);
    }
    std::unique_lock lock(mutex_);
    if (user != ScannerUser::DeviceProbe && state_ == ClaimState::Held &&
        user_ == ScannerUser::DeviceProbe) {
        trace(kTopic, who + " waits for " + who_);
        // Ends on release, on continueAs or at the limit, and the check below then decides: after
        // continueAs or a time-out the state is still Held, so the take is refused. One probe
        // following another does not start the limit anew.
        released_.wait_for(lock, probeWait_, [this] {
            return state_ == ClaimState::Free || user_ != ScannerUser::DeviceProbe;
        });
    }
    if (state_ == ClaimState::Held) {
        trace(kTopic, "refused " + who + ": held by " + who_);
        return false;
    }
    user_ = user;
    who_ = std::move(who);
    // The trace text is built from who_, so the new name has to be stored first.
    state_.set(ClaimState::Held, "taken by " + who_);
    return true;
}

void ScannerClaim::continueAs(ScannerUser user, std::string who) {
    if (who.empty()) {
        who = kindOf(user);
    }
    {
        std::lock_guard lock(mutex_);
        if (state_ != ClaimState::Held || user_ != ScannerUser::DeviceProbe) {
            return;
        }
        trace(kTopic, who_ + " goes on as " + who);
        user_ = user;
        who_ = std::move(who);
    }
    // Those waiting for the probe to end give up now.
    released_.notify_all();
}

void ScannerClaim::release() {
    {
        std::lock_guard lock(mutex_);
        if (state_ == ClaimState::Held) {
            state_.set(ClaimState::Free, "given back by " + who_);
        }
        // Cleared after the trace line above has used the name, so that holderName is empty while
        // the scanner is free.
        who_.clear();
    }
    released_.notify_all();
}

std::optional<ScannerUser> ScannerClaim::holder() const {
    std::lock_guard lock(mutex_);
    if (state_ == ClaimState::Free) {
        return std::nullopt;
    }
    return user_;
}

std::string ScannerClaim::holderName() const {
    std::lock_guard lock(mutex_);
    return who_;
}

bool ScannerClaim::inUse() const {
    std::lock_guard lock(mutex_);
    return state_ == ClaimState::Held && user_ != ScannerUser::DeviceProbe;
}

}  // namespace norvane::server
