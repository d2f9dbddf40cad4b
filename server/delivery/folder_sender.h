#pragma once

#include "server/delivery/sender.h"

namespace norvane::server::delivery {

// A folder, local or a mounted share, and paperless-ngx's consume folder alike: each file appears
// whole under its name (whole_file.h), readable by everyone who may enter the folder (mode 0644,
// folders made for the name 0755), so that a consumer running as another user reads it. The
// destination's own folder is never made: missing, it is a share not mounted, and the job waits.
class FolderSender : public Sender {
  public:
    explicit FolderSender(const ReadyDestination& destination);
    SendOutcome send(SpoolRecord& job, std::stop_token stop) override;

  private:
    const std::filesystem::path folder_;
};

}  // namespace norvane::server::delivery
