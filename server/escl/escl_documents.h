#pragma once

#include <string>

#include "server/escl/escl_device.h"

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
std::string capabilitiesDocument(const EsclDevice& device, const DeviceLinks& links = {});

// The feeder as ScannerStatus reports it.
enum class FeederState { None, Loaded, Empty };

// ScannerStatus: "Processing" while someone else uses the scanner or a page is being scanned,
// "Idle" otherwise.
std::string statusDocument(bool processing, FeederState feeder);

}  // namespace norvane::server::escl
