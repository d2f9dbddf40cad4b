#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "server/delivery/ready_destination.h"
#include "server/delivery/spool.h"

namespace norvane::server::delivery {

// What one attempt to deliver a job came to: delivered (where to), or not (why).
struct SendOutcome {
    bool delivered = false;
    std::string detail;
};

// Delivers the jobs of one destination. `send` marks each file it delivered, so that an attempt
// after a failure half way sends only the rest; it ends soon once `stop` is requested (the server
// stops), and then reports a failure. Called on the destination's thread only.
class Sender {
  public:
    virtual ~Sender() = default;
    virtual SendOutcome send(SpoolRecord& job, std::stop_token stop) = 0;
};

// What a job's names are made of: its time (when it was handed over, local), its number, its
// scanner and destination, and the page.
NameFacts jobFacts(const SpoolRecord& job, int page = 1);

// The sender of the destination's kind; `log` takes what a command prints. The destination
// outlives the sender.
using SenderLog = std::function<void(std::string_view)>;
std::unique_ptr<Sender> makeSender(const ReadyDestination& destination, SenderLog log);

}  // namespace norvane::server::delivery
