/*
 * Keeps the list of devices offered to HTTP clients, filled by a watcher thread. Each round
 * fetches the device names, drops the eSCL backends, probes the names not yet in probed_ and
 * numbers devices that share a title. Readers build their answer from listed_, probed_ and
 * numbers_ under mutex_, which is not held while a device is open, so a slow probe does not block
 * them. The observer is told at the end of a round when the offered devices differ from the last
 * ones.
 */
#include "server/scanning/device_catalog.h"

#include <algorithm>
#include <set>

#include "common/caught_fault.h"
#include "common/trace.h"
#include "server/scanner/make_and_model.h"
#include "server/scanning/device_title.h"
#include "server/scanning/device_uuid.h"

namespace norvane::server::scanning {

namespace {

// Devices of SANE's eSCL backends are eSCL scanners already, reachable by every eSCL client on
// the link. They include this server's own scanners, found through its own announcement: offered
// again, each would be announced anew, found again, and so on without end.
bool isEsclAlready(const std::string& name) {
    // "airscan:e0:Name" gives "airscan"; a name without a colon is compared whole, since find then
    // returns npos.
    const std::string backend = name.substr(0, name.find(':'));
    return backend == "airscan" || backend == "escl";
}

// The index is the position in listed_, counting devices that are left out: the first gets
// "/eSCL", the second "/eSCL/2".
std::string basePathAt(std::size_t index) {
    return index == 0 ? std::string("/eSCL") : "/eSCL/" + std::to_string(index + 1);
}

// A title given to every device of a make and model is numbered as their vendor-and-model titles
// are: the first plain, the others " (2)", " (3)", ... in the order of those numbers.
void numberChosenTitles(std::vector<ServedDevice>& devices) {
    // Holds pointers into `devices`, so the vector must not grow or shrink while they are in use.
    // The keys are copies and stay the same when a title below gets its number.
    std::map<std::string, std::vector<ServedDevice*>> sharing;
    for (ServedDevice& device : devices) {
        if (!device.chosenTitle.empty()) {
            sharing[device.chosenTitle].push_back(&device);
        }
    }
    for (auto& [title, group] : sharing) {
        if (group.size() < 2) {
            continue;
        }
        // Length goes first so that "X (2)" comes before "X (10)"; by text alone the "1" would put
        // "X (10)" ahead.
        std::sort(group.begin(), group.end(), [](const ServedDevice* a, const ServedDevice* b) {
            return a->title.size() != b->title.size() ? a->title.size() < b->title.size()
                                                      : a->title < b->title;
        });
        for (std::size_t rank = 1; rank < group.size(); ++rank) {
            group[rank]->chosenTitle += " (" + std::to_string(rank + 1) + ")";
        }
    }
}

}  // namespace

// watcher_ is the last member, so the mutex, the condition variable and the maps exist before its
// thread starts to use them.
DeviceCatalog::DeviceCatalog(ScannerAccess& scanner, ScannerClaim& claim, DeviceLister listDevices,
                             std::string host, std::chrono::milliseconds watchPause,
                             DevicesObserver devicesChanged,
                             std::shared_ptr<const settings::ScannerBook> settings)
    : scanner_(scanner),
      claim_(claim),
      listDevices_(std::move(listDevices)),
      host_(std::move(host)),
      watchPause_(watchPause),
      devicesChanged_(std::move(devicesChanged)),
      settings_(std::move(settings)),
      watcher_([this](std::stop_token stop) { watchUntilStopped(stop); }) {}

// The stop request ends the pause between rounds at once. A probe already running is finished
// first, as the token is looked at between devices, so the join can take as long as that probe.
DeviceCatalog::~DeviceCatalog() {
    watcher_.request_stop();
    changed_.notify_all();
    watcher_.join();
}

std::vector<ServedDevice> DeviceCatalog::devices() const {
    std::lock_guard lock(mutex_);
    std::vector<ServedDevice> devices;
    for (std::size_t index = 0; index < listed_.size(); ++index) {
        const auto found = probed_.find(listed_[index]);
        if (found != probed_.end() && found->second) {
            const std::string title = deviceTitle(*found->second, listed_[index]);
            const auto number = numbers_.find(listed_[index]);
            // Number 1 is left unwritten, so a single device has the plain title. Number 2 gives
            // the title "X (2)" and the uuid text "X#2".
            const std::string suffix = number == numbers_.end() || number->second == 1
                                           ? std::string()
                                           : std::to_string(number->second);
            ServedDevice device;
            device.name = listed_[index];
            device.title = suffix.empty() ? title : title + " (" + suffix + ")";
            device.basePath = basePathAt(index);
            // Made from the device's own title, not from the administrator's, so giving a device
            // another title in the settings leaves its uuid as it was.
            device.uuid = deviceUuid(suffix.empty() ? title : title + "#" + suffix, host_);
            device.description = *found->second;
            if (settings_) {
                const settings::ScannerSettings chosen = settings_->settingsFor(
                    device.name, makeAndModel(device.description.vendor, device.description.model));
                if (chosen.title) {
                    device.chosenTitle = *chosen.title;
                }
                device.location = chosen.location.value_or("");
                device.onEscl = !chosen.hiddenFrom(settings::Front::Escl);
                device.onWeb = !chosen.hiddenFrom(settings::Front::Web);
                device.documents = chosen.documents;
            }
            devices.push_back(std::move(device));
        }
    }
    numberChosenTitles(devices);
    return devices;
}

bool DeviceCatalog::complete() const {
    std::lock_guard lock(mutex_);
    return complete_;
}

bool DeviceCatalog::awaitComplete(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return complete_; });
}

std::optional<std::vector<std::string>> DeviceCatalog::listedDevices(std::string& reportedFault) {
    try {
        // Without a lister the result is an empty list rather than nothing, so the catalog becomes
        // complete with no devices.
        auto names = listDevices_ ? listDevices_() : std::vector<std::string>();
        if (names) {
            reportedFault.clear();
        }
        return names;
    } catch (...) {
        // The listing is asked for again every pause: a fault that stays is reported once.
        const std::string fault = caughtFaultText();
        if (fault != reportedFault) {
            reportFault("eSCL device list failed", fault);
            reportedFault = fault;
        }
        return std::nullopt;
    }
}

void DeviceCatalog::watchUntilStopped(std::stop_token stop) {
    std::vector<ServedDevice> reported;
    std::string reportedFault;
    while (!stop.stop_requested()) {
        std::optional<std::vector<std::string>> names = listedDevices(reportedFault);
        // With no list this time, the devices, their descriptions and complete_ stay as the last
        // round left them.
        if (names) {
            std::erase_if(*names, isEsclAlready);
            std::vector<std::string> waiting;
            {
                std::lock_guard lock(mutex_);
                // The order counts as well, because base paths follow it. Devices still listed
                // keep their descriptions and are not opened again.
                if (*names != listed_) {
                    // A device attached again is looked at afresh.
                    std::erase_if(probed_, [&](const auto& entry) {
                        return std::find(names->begin(), names->end(), entry.first) == names->end();
                    });
                    listed_ = *names;
                    renumber();
                }
                for (const std::string& name : listed_) {
                    // This also picks up devices that an earlier round did not reach. A device
                    // that failed has an empty entry in probed_, so it is not retried while it
                    // stays listed.
                    if (!probed_.contains(name)) {
                        waiting.push_back(name);
                    }
                }
            }
            // Devices that come together are numbered in the order of their names, whatever
            // the order of the list.
            std::sort(waiting.begin(), waiting.end());
            bool allProbed = true;
            for (const std::string& name : waiting) {
                if (stop.stop_requested()) {
                    return;
                }
                std::optional<SourceDescription> description;
                // The scanner is in use, so the remaining names would be refused too. What was
                // learned so far is kept, and the next round goes on with the rest.
                if (!probe(name, description)) {
                    allProbed = false;
                    break;
                }
                std::lock_guard lock(mutex_);
                probed_[name] = std::move(description);
                renumber();
            }
            {
                std::lock_guard lock(mutex_);
                complete_ = allProbed;
            }
            changed_.notify_all();
            // devices() locks mutex_ itself, so it has to be called outside the block above. The
            // observer likewise runs without the lock and may call back into the catalog.
            std::vector<ServedDevice> offered = devices();
            if (devicesChanged_ && offered != reported) {
                devicesChanged_(offered);
            }
            reported = std::move(offered);
        }
        std::unique_lock lock(mutex_);
        // The predicate is constantly false, so a notification does not cut the pause short; it
        // ends at watchPause_ or on a stop request.
        changed_.wait_for(lock, stop, watchPause_, [] { return false; });
    }
}

// The caller must hold mutex_. Numbers of devices that are gone are dropped first, which frees
// them for newcomers and leaves in numbers_ just devices with a description, as the dereferences
// below need.
void DeviceCatalog::renumber() {
    const auto offered = [this](const std::string& name) {
        const auto found = probed_.find(name);
        return found != probed_.end() && found->second &&
               std::find(listed_.begin(), listed_.end(), name) != listed_.end();
    };
    std::erase_if(numbers_, [&](const auto& entry) { return !offered(entry.first); });
    std::vector<std::string> coming;
    for (const std::string& name : listed_) {
        if (offered(name) && !numbers_.contains(name)) {
            coming.push_back(name);
        }
    }
    std::sort(coming.begin(), coming.end());
    for (const std::string& name : coming) {
        const std::string title = deviceTitle(*probed_[name], name);
        std::set<int> taken;
        for (const auto& [other, number] : numbers_) {
            if (deviceTitle(*probed_[other], other) == title) {
                taken.insert(number);
            }
        }
        // Takes the lowest gap: if devices 1, 2 and 3 share a title and 1 goes, the others keep 2
        // and 3, and the next to come gets 1.
        int number = 1;
        while (taken.contains(number)) {
            ++number;
        }
        numbers_[name] = number;
    }
}

// True means the device was looked at, even if `description` stays empty; the caller stores that
// as a device to leave out. The claim is held until the function returns, so the teardown is done
// before another user can take the scanner.
bool DeviceCatalog::probe(const std::string& name, std::optional<SourceDescription>& description) {
    ScannerClaimHold hold(claim_, ScannerUser::DeviceProbe, "a device probe of " + name);
    if (!hold.held()) {
        return false;
    }
    trace("eSCL catalog", "probing " + name);
    try {
        scanner_.applyConnectionPresets();
        if (scanner_.openSource(name)) {
            description = scanner_.describeSource();
        }
    } catch (...) {
        reportFault("eSCL device probe failed", name + ": " + caughtFaultText());
        // Drops whatever was read, so that a device that failed is not offered.
        description.reset();
    }
    // A device that failed half way is closed all the same: left open, it would stay held by the
    // server and be opened over by the next probe or job.
    try {
        scanner_.teardown();
    } catch (...) {
        reportFault("eSCL device probe could not close", name + ": " + caughtFaultText());
    }
    if (description && (description->resolutions.empty() || description->pixelTypes.empty() ||
                        description->width <= 0 || description->height <= 0)) {
        description.reset();  // nothing a client could ask for
    }
    trace("eSCL catalog", name + (description ? " offered" : " left out: not described"));
    return true;
}

}  // namespace norvane::server::scanning
