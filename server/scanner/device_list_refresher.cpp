/*
 * Keeps the device list of a shared scanner layer current on a background thread and answers
 * questions about it from a stored copy. The loop waits until the layer is free and has been quiet
 * for the pause, enumerates through the layer or through the enumerator, and hands the outcome to
 * publish, which counts it. Locks are taken in the order enumeration, layer, list; a thread that
 * takes them the other way round can deadlock with the others.
 */
#include "server/scanner/device_list_refresher.h"

#include "common/caught_fault.h"

namespace norvane::server {

DeviceListRefresher::DeviceListRefresher(ScannerAccess& layer, std::mutex& layerMutex,
                                         LayerUseTracker& use, Enumerator enumerator,
                                         std::chrono::milliseconds pause, PauseClock& clock)
    : layer_(layer),
      layerMutex_(layerMutex),
      use_(use),
      enumerator_(std::move(enumerator)),
      pause_(pause),
      clock_(clock),
      thread_([this](std::stop_token stop) { refreshUntilStopped(stop); }) {}

// Whoever destroys the refresher must not hold the layer lock: after a run of the enumerator the
// loop takes that lock again before it looks at the stop request.
DeviceListRefresher::~DeviceListRefresher() {
    thread_.request_stop();
    thread_.join();
}

namespace {

std::vector<std::string> namesOf(const std::vector<ListedSource>& sources) {
    std::vector<std::string> names;
    names.reserve(sources.size());
    for (const ListedSource& source : sources) {
        names.push_back(source.name);
    }
    return names;
}

}  // namespace

std::optional<std::vector<ListedSource>> DeviceListRefresher::enumerate() {
    try {
        std::vector<ListedSource> sources;
        // A false here yields an empty list rather than nothing, so publish replaces the former
        // devices with none.
        if (layer_.listSources()) {
            while (auto name = layer_.nextSourceName()) {
                sources.push_back(layer_.listedSource(*name).value_or(ListedSource{*name}));
            }
        }
        return sources;
    } catch (...) {
        // A failed enumeration says nothing about the devices: the last list stays and the
        // next refresh tries again.
        reportEnumerationFault(caughtFaultText());
        return std::nullopt;
    }
}

std::optional<std::vector<ListedSource>> DeviceListRefresher::enumerateAside() {
    std::size_t takenBefore = 0;
    bool usedBefore = false;
    {
        std::lock_guard layer(layerMutex_);
        takenBefore = use_.timesTaken();
        usedBefore = use_.inUse();
    }
    std::optional<std::vector<ListedSource>> names;
    try {
        names = enumerator_(thread_.get_stop_token());
    } catch (...) {
        // As with a failed enumeration of the layer: the last list stays.
        reportEnumerationFault(caughtFaultText());
    }
    if (!names) {
        return names;
    }
    std::lock_guard layer(layerMutex_);
    // The state alone would miss a connection that came and went during the run: with inUse false
    // both times but timesTaken 4 before and 5 after, the list still counts as found during use.
    const bool used = usedBefore || use_.inUse() || use_.timesTaken() != takenBefore;
    if (used && enumerations() > 0) {
        return std::nullopt;
    }
    layer_.knowSources(*names);
    return names;
}

void DeviceListRefresher::reportEnumerationFault(const std::string& text) {
    std::lock_guard list(listMutex_);
    if (text != reportedFault_) {
        reportFault("device enumeration failed", text);
        reportedFault_ = text;
    }
}

// An outcome of nothing keeps the old list but still counts, so a first run that fails ends the
// wait in sources, which then answers with an empty list.
void DeviceListRefresher::publish(std::optional<std::vector<ListedSource>> names) {
    std::lock_guard list(listMutex_);
    if (names) {
        sources_ = std::move(*names);
        reportedFault_.clear();
    }
    ++enumerations_;
}

void DeviceListRefresher::refreshUntilStopped(std::stop_token stop) {
    std::unique_lock layer(layerMutex_);
    for (;;) {
        if (!use_.waitUntilFree(layer, stop)) {
            return;
        }
        // With a pause of 10 s and 4 s of quiet this sleeps 6 s, then starts over, because a
        // connection may have taken the layer in the meantime.
        if (const auto quiet = use_.quietTime(); quiet < pause_) {
            clock_.sleepUntil(layer, stop, clock_.now() + (pause_ - quiet));
            if (stop.stop_requested()) {
                return;
            }
            continue;
        }
        if (enumerator_) {
            // The loop must let go of the layer first: a connection in sources may hold the
            // enumeration lock while its enumerateAside waits for the layer lock.
            layer.unlock();
            {
                std::lock_guard enumeration(enumerationMutex_);
                publish(enumerateAside());
            }
            layer.lock();
        } else {
            publish(enumerate());
        }
        clock_.sleepUntil(layer, stop, clock_.now() + pause_);
        if (stop.stop_requested()) {
            return;
        }
    }
}

std::size_t DeviceListRefresher::enumerations() const {
    std::lock_guard list(listMutex_);
    return enumerations_;
}

std::optional<std::vector<std::string>> DeviceListRefresher::currentSources() const {
    std::lock_guard list(listMutex_);
    if (enumerations_ == 0) {
        return std::nullopt;
    }
    return namesOf(sources_);
}

std::optional<ListedSource> DeviceListRefresher::listedSource(const std::string& name) const {
    std::lock_guard list(listMutex_);
    for (const ListedSource& source : sources_) {
        if (source.name == name) {
            return source;
        }
    }
    return std::nullopt;
}

std::vector<std::string> DeviceListRefresher::sources() {
    if (enumerations() == 0) {
        // Before the first list there is nothing to answer from: wait for the enumeration in
        // progress, or run it here if the refresher is held back by the asking connection.
        if (enumerator_) {
            std::lock_guard enumeration(enumerationMutex_);
            // Asked again under the lock: the refresher may have finished the first enumeration
            // while this thread waited, and another run would only repeat it.
            if (enumerations() == 0) {
                publish(enumerateAside());
            }
        } else {
            std::lock_guard layer(layerMutex_);
            if (enumerations() == 0) {
                publish(enumerate());
            }
        }
    }
    std::lock_guard list(listMutex_);
    return namesOf(sources_);
}

}  // namespace norvane::server
