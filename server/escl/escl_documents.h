#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/scanning/served_device.h"

namespace norvane::server::escl {

// The XML documents the endpoint sends. Clients are known to insist on the prefixes `scan:` and
// `pwg:` for their namespaces (sane-airscan refuses the same namespaces under other prefixes),
// and to read resolutions only as a list, so both are written that way.

// ScannerCapabilities of one device: platen and feeder (simplex, duplex where the device has it)
// with the same settings each: the colour modes, formats and resolutions; sizes in 1/300 inch.
// `adminUri` and `iconUri`, absolute URLs, are written as AdminURI and IconURI where given.
struct DeviceLinks {
    std::string adminUri;
    std::string iconUri;
};
std::string capabilitiesDocument(const scanning::ServedDevice& device,
                                 const DeviceLinks& links = {});

// The feeder as ScannerStatus reports it.
enum class FeederState { None, Loaded, Empty };

// A job as ScannerStatus lists it; without a URI (another client's), without its URI and UUID.
struct JobInfo {
    std::string uri;
    std::string uuid;
    std::int64_t ageSeconds = 0;
    std::int32_t imagesCompleted = 0;
    std::int32_t imagesToTransfer = 0;
    std::string state;
    std::string reason;
};

// ScannerStatus: "Processing" while a job or someone else holds the scanner, "Idle" otherwise;
// the feeder's state, and the jobs.
std::string statusDocument(bool processing, FeederState feeder, const std::vector<JobInfo>& jobs);

// ScanImageInfo of a job: the size of its pages in pixels and bytes per row.
std::string scanImageInfoDocument(const std::string& jobUri, const std::string& jobUuid,
                                  std::int32_t width, std::int32_t height,
                                  std::int32_t bytesPerLine);

}  // namespace norvane::server::escl
