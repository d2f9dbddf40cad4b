#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace norvane::server {

// A copy of one job's result files for someone beside the client (the scanner's archive). The
// job hands it each file its client received whole, before the job removes the file, and tells
// it when the job is over, however it ended; neither call throws.
class JobCopy {
  public:
    virtual ~JobCopy() = default;
    // The file is removed once this returns: what is to be kept of it is copied or linked now.
    virtual void keep(const std::filesystem::path& file) noexcept = 0;
    // The job is over: what was kept goes on.
    virtual void finish() noexcept = 0;
};

// The copy of a job on the scanner the client named (as it names it: a SANE name or a title);
// null when that scanner's jobs are not copied. Unset: no job is.
using JobCopies = std::function<std::unique_ptr<JobCopy>(const std::string& scanner)>;

// The same for any client: the copy of a job on the SANE device `device` for `who` ("the eSCL
// client 192.168.1.20").
using JobCopyMaker =
    std::function<std::unique_ptr<JobCopy>(const std::string& device, const std::string& who)>;

}  // namespace norvane::server
