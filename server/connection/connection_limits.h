#pragma once

#include <chrono>

namespace norvane::server {

// How long the server waits for a peer, so that no client holds the single connection slot for
// good by going silent, and how long a stop may take. Each can be changed on the command line.
struct ConnectionLimits {
    // Each wire item the client sends (greeting line, job header, command code and what a command
    // reads) must have arrived this long after the server began to read it.
    std::chrono::milliseconds readTimeout{std::chrono::seconds(60)};
    // The next page confirmation of a flatbed document: a person is turning pages.
    std::chrono::milliseconds pageWait{std::chrono::minutes(30)};
    // A send that makes no progress for this long ends the connection.
    std::chrono::milliseconds sendTimeout{std::chrono::seconds(60)};
    // An eSCL job whose client asks for no page this long after its last request ends and gives
    // the scanner back (a client that vanished after creating it).
    std::chrono::milliseconds esclJobTimeout{std::chrono::seconds(10)};
    // How long a stop waits for the connection in service to end before the process ends anyway.
    std::chrono::milliseconds stopDeadline{std::chrono::seconds(5)};
};

}  // namespace norvane::server
