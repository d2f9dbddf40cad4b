#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "server/delivery/deliveries.h"
#include "server/scanner/job_copies.h"
#include "server/shell/named_scanners.h"

namespace norvane::server {

// The archives of the scanners: a scanner whose settings name one (`archive = NAME`) has a copy
// of every job handed to that destination, whichever front ran the job, once the job is over
// and with the files as its client got them. The copy costs the job a link (a copy where the
// job's files lie on another disk) per file and the client nothing; a copy the archive's spool
// refuses (it is full) is logged, and the client's files are not touched.
class Archive {
  public:
    using LogWriter = std::function<void(std::string_view)>;

    // The references outlive the archive. A copy may outlive it (a job whose last holder lets go
    // of it late): once the archive is gone, such a copy keeps nothing and says so.
    Archive(delivery::Deliveries& deliveries, const NamedScanners& names, LogWriter log);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // The copy of a job for `who` ("the Norvane client 192.168.1.20") on the SANE device
    // `device`; null when the scanner has no archive.
    std::unique_ptr<JobCopy> copyFor(const std::string& device, std::string who);

  private:
    class Copy;
    // How the copies reach the deliveries: cut when the archive goes.
    struct Link {
        std::mutex mutex;
        delivery::Deliveries* deliveries;
        LogWriter log;
    };

    const NamedScanners& names_;
    const std::shared_ptr<Link> link_;
    std::atomic<unsigned> copies_{0};
};

}  // namespace norvane::server
