#pragma once

#include <string>

#include "server/http/http_message.h"
#include "server/scanning/served_device.h"

namespace norvane::server::escl {

// A request for one device, as the site resolved it from the port and path it reached.
struct EsclRequest {
    const http::HttpRequest& http;
    scanning::ServedDevice device;
    // The path below the device's base: "ScannerStatus", "ScanJobs", "ScanJobs/<id>/NextDocument",
    // ..., empty for the device's page.
    std::string rest;
    // The device's base path as the client reached it: its own on the base port, "/eSCL" on the
    // device's own port.
    std::string base;
    // "http://HOST[:PORT]" (or https) as the client reached the server; this host's name and the
    // port reached when its Host header is unfit to be sent back.
    std::string origin;
    // The same when it came from the client's Host header, else empty: a Location then names the
    // path alone.
    std::string clientOrigin;
    // The web page with this device chosen.
    std::string scanPageUrl;

    std::string baseUrl() const { return origin + base; }
};

}  // namespace norvane::server::escl
