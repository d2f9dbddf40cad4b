#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace norvane::server::delivery {

// One file of a spooled job: where the spool keeps it, the name it gets at its destination
// (folders included), its size, and whether it has been delivered.
struct SpooledFile {
    std::filesystem::path path;
    std::string name;
    std::uint64_t bytes = 0;
    bool delivered = false;

    bool operator==(const SpooledFile&) const = default;
};

// A job waiting for one destination.
struct SpoolRecord {
    // Ordered as the jobs were handed over.
    std::string id;
    std::string destination;
    // Who asked for the job and on which scanner, for the activity log.
    std::string who;
    std::string scanner;
    // When it was handed over, in seconds since the epoch: retries end a given time after it.
    std::int64_t handedOver = 0;
    // The destination's counter for the job.
    std::uint64_t number = 0;
    std::uint32_t attempts = 0;
    std::vector<SpooledFile> files;
    // The record's folder.
    std::filesystem::path folder;

    std::uint64_t bytes() const;
    bool operator==(const SpoolRecord&) const = default;
};

// A file handed to the spool and the name it is to get.
struct SpoolEntry {
    std::filesystem::path source;
    std::string name;
};

// Whether the spool takes the caller's file (a hard link, or a copy where the spool is on another
// disk, the caller's name removed once the job is in) or leaves it to the caller (a copy).
enum class Handing { Copy, Move };

// The jobs waiting for their destinations, on the disk of the state folder so that they survive a
// restart:
//
//   <folder>/<destination>/<id>/record            what the job is (SpoolRecord), rewritten whole
//   <folder>/<destination>/<id>/<k>/<name>        its k-th file, under the name it is to get
//   <folder>/<destination>/.new-<id>/             a job being handed over, until it is whole
//   <undelivered>/<destination>/<id>/...          a job given up, kept for the administrator
//
// A job is in the spool once its folder has its name: a hand-over cut short by a crash leaves a
// ".new-" folder, which the next start completes when it holds the record and every file, and
// removes otherwise (the hand-over had not been answered). Files and folders are readable by the
// service only. Not synchronised: each destination's jobs are used by one thread at a time.
class Spool {
  public:
    Spool(std::filesystem::path folder, std::filesystem::path undelivered);

    struct Recovered {
        // Oldest first.
        std::vector<SpoolRecord> records;
        // Folders whose record could not be read, moved to the undelivered jobs.
        std::vector<std::filesystem::path> setAside;
    };
    // The jobs waiting for `destination`, after completing or removing what a crash left half
    // handed over. Throws std::system_error when the folder cannot be read.
    Recovered recover(const std::string& destination) const;
    // Takes a job in; throws std::system_error (the disk is full, ...) and then leaves nothing of
    // it behind and the caller's files as they were.
    SpoolRecord add(SpoolRecord record, const std::vector<SpoolEntry>& entries,
                    Handing handing) const;
    // Keeps what changed of the record (attempts, files delivered).
    void update(const SpoolRecord& record) const;
    // A job delivered.
    void remove(const SpoolRecord& record) const;
    // A job given up: moved out of the spool, where the administrator finds it; its new folder.
    std::filesystem::path giveUp(const SpoolRecord& record) const;

  private:
    std::filesystem::path destinationFolder(const std::string& destination) const;

    const std::filesystem::path folder_;
    const std::filesystem::path undelivered_;
};

}  // namespace norvane::server::delivery
