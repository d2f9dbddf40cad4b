#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace norvane::server::delivery {

// The counter of each destination ({n} in its name pattern), kept in one file of the state folder
// so that a number is never given twice, across restarts too: a number is on the disk before it is
// given out, so a crash at worst skips one.
class FileCounters {
  public:
    // Reads the counters kept in `file` (none while it does not exist); throws std::system_error
    // when it exists and cannot be read.
    explicit FileCounters(std::filesystem::path file);

    // The destination's next number, from 1. Throws std::system_error when it cannot be kept.
    std::uint64_t take(const std::string& destination);

  private:
    const std::filesystem::path file_;
    std::mutex mutex_;
    // The number each destination gives next.
    std::map<std::string, std::uint64_t> next_;
};

}  // namespace norvane::server::delivery
