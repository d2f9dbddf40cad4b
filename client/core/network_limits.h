#pragma once

#include <chrono>

namespace norvane::client {

// How long the client waits for a server, by what the server does before it answers, so that a
// server that stops answering cannot hold the client for good while a slow scanner can still take
// its time. Each limit has a setting of its own (NetworkLimits from the settings store).
struct NetworkLimits {
    static constexpr std::chrono::seconds kDefaultConnect{15};
    static constexpr std::chrono::seconds kDefaultReply{20};
    // As long as the server itself waits for the next page of a flatbed document: a large page
    // at a high resolution on a slow device can take minutes before the first byte.
    static constexpr std::chrono::seconds kDefaultScan{1800};
    static constexpr std::chrono::seconds kDefaultStall{60};

    // The name lookup and the connection to the server.
    std::chrono::milliseconds connect = kDefaultConnect;
    // A reply the server has at hand (the scanner list, a page number): the whole reply, counted
    // from the request; also each send to a server that does not read.
    std::chrono::milliseconds reply = kDefaultReply;
    // What comes only once the device has scanned (a page's file, the feeder's next page, a
    // flatbed page's notice, the preview), counted from the request. The user can always cancel.
    std::chrono::milliseconds scan = kDefaultScan;
    // The bytes of a file: a transfer that brings nothing new for this long.
    std::chrono::milliseconds stall = kDefaultStall;
};

}  // namespace norvane::client
