#pragma once

#include <chrono>

#include "server/delivery/sender.h"

namespace norvane::server::delivery {

// A program run for each file, with the destination's fixed arguments and "{file}" replaced by
// the file's path (the path added last where no argument holds it): no shell, so nothing in a
// name is ever taken as a command. It gets no input, its output and errors go to the activity
// log (the first lines of it), and an exit status of 0 means delivered; the file is removed from
// the spool after that, so the program must have copied or consumed it by then. One that runs
// longer than the time limit is ended with its whole process group (SIGTERM, then SIGKILL).
class CommandSender : public Sender {
  public:
    static constexpr std::chrono::seconds kEndGrace{2};
    // At most this much of what the program prints is logged.
    static constexpr std::size_t kLoggedLines = 20;

    CommandSender(const ReadyDestination& destination, SenderLog log);
    SendOutcome send(SpoolRecord& job, std::stop_token stop) override;

  private:
    SendOutcome run(const SpooledFile& file, std::stop_token stop);

    const ReadyDestination& destination_;
    SenderLog log_;
};

}  // namespace norvane::server::delivery
