/*
 * Keeps one scanner holder under a mutex and wakes waiting takers on release.
 */
#include "server/scanner/scanner_claim.h"

namespace norvane::server {

bool ScannerClaim::take(ScannerUser user) {
    std::unique_lock lock(mutex_);
    if (user != ScannerUser::DeviceProbe) {
        // An empty holder also meets the condition; after a timeout or a lost race the check below
        // still refuses.
        released_.wait_for(lock, probeWait_,
                           [this] { return holder_ != ScannerUser::DeviceProbe; });
    }
    if (holder_) {
        return false;
    }
    holder_ = user;
    return true;
}

void ScannerClaim::release() {
    {
        std::lock_guard lock(mutex_);
        holder_.reset();
    }
    released_.notify_all();
}

std::optional<ScannerUser> ScannerClaim::holder() const {
    std::lock_guard lock(mutex_);
    return holder_;
}

}  // namespace norvane::server
