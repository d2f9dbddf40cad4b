/*
 * Hands out rising numbers for each destination from a map that is loaded once at construction and
 * written back in full at each take. One mutex covers both the change and the write, so threads
 * neither get the same number nor write the file at the same time.
 */
#include "server/delivery/file_counter.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "server/delivery/whole_file.h"

namespace norvane::server::delivery {

FileCounters::FileCounters(std::filesystem::path file) : file_(std::move(file)) {
    std::ifstream in(file_);
    if (!in) {
        std::error_code error;
        // A failed open does not tell a missing file from an unreadable one; starting again from 1
        // for the latter would repeat numbers.
        if (std::filesystem::exists(file_, error)) {
            throw std::system_error(EACCES, std::generic_category(),
                                    "Cannot read the counters in " + file_.string());
        }
        return;
    }
    // One destination a line: its name as on the disk, a blank, the number it gives next.
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t next = 0;
        if (fields >> name >> next && next > 0) {
            next_[nameFromDisk(name)] = next;
        }
    }
}

std::uint64_t FileCounters::take(const std::string& destination) {
    std::lock_guard lock(mutex_);
    auto& next = next_[destination];
    // A destination new to the map starts at 0, which stands for unused: it is given 1, and 2 is
    // kept.
    const std::uint64_t given = next == 0 ? 1 : next;
    next = given + 1;
    std::string content;
    for (const auto& [name, number] : next_) {
        content += nameOnDisk(name) + " " + std::to_string(number) + "\n";
    }
    try {
        writeWholeFile(file_, content, 0600);
    } catch (...) {
        // The number was not given out, so the next call tries the same one again.
        next = given;
        throw;
    }
    return given;
}

}  // namespace norvane::server::delivery
