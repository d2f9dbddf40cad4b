/*
 * Keeps jobs on disk until they are delivered, one folder per job below a folder per destination.
 * add builds a job under a ".new-" name, writes its record last and then renames the folder, so a
 * folder without the prefix holds a job that was written to the end. update rewrites the record as
 * the job progresses, and remove or giveUp ends its stay. After a restart, recover reads the
 * folders back, finishes or clears what add left half way, and sets unusable jobs aside.
 */
#include "server/delivery/spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "server/delivery/whole_file.h"

namespace norvane::server::delivery {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBuildingPrefix = ".new-";
constexpr const char* kRecordName = "record";

// errno is read as a default argument at the call, before building the message in the body could
// change it.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error = errno) {
    throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

void makeFolder(const fs::path& folder) {
    // A folder that is already there is accepted, so making it twice does no harm.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        fail("Cannot make the folder", folder);
    }
}

void makeFolders(const fs::path& folder) {
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        return;
    }
    // Parents come first: with only "/a" there, "/a/b/c" makes "/a/b" and then itself. The root is
    // its own parent, which ends the recursion.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        makeFolders(folder.parent_path());
    }
    makeFolder(folder);
}

std::string newId() {
    static std::atomic<unsigned> sequence{0};
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    char text[48];
    // The nanoseconds are padded to 20 digits so that ids sort as text in order of time. The
    // sequence number tells apart ids made at the same clock reading; the modulo keeps it to 6
    // digits.
    std::snprintf(text, sizeof text, "%020lld-%06u", static_cast<long long>(now),
                  sequence.fetch_add(1) % 1000000);
    return text;
}

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // The record has one line per value, so line ends must not appear raw. The backslash is
        // doubled as well, or a name holding a real backslash followed by "n" would come back with
        // a line end.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both characters of a pair are consumed together, so a doubled backslash followed by "n"
        // gives one backslash and an "n". A single backslash at the very end is kept.
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

fs::path filePath(const fs::path& folder, std::size_t index, const std::string& name) {
    // Each file gets a numbered folder, so two files of the same name do not collide. Folders in
    // the name are dropped: "2024/05/a.pdf" at index 0 lies at "1/a.pdf".
    return folder / std::to_string(index + 1) / fs::path(name).filename();
}

std::string recordText(const SpoolRecord& record) {
    std::string text = "destination=" + escaped(record.destination) + "\n";
    text += "who=" + escaped(record.who) + "\n";
    text += "scanner=" + escaped(record.scanner) + "\n";
    text += "handed-over=" + std::to_string(record.handedOver) + "\n";
    text += "number=" + std::to_string(record.number) + "\n";
    text += "attempts=" + std::to_string(record.attempts) + "\n";
    for (const SpooledFile& file : record.files) {
        // An undelivered file of 2048 bytes gives "file=0|2048|a.pdf". The name comes last so that
        // it may hold a '|' itself. The order of these lines matters: readRecord derives each
        // file's numbered folder from its position.
        text += "file=" + std::string(file.delivered ? "1" : "0") + "|" +
                std::to_string(file.bytes) + "|" + escaped(file.name) + "\n";
    }
    return text;
}

std::optional<SpoolRecord> readRecord(const fs::path& folder, std::string id) {
    std::ifstream in(folder / kRecordName);
    if (!in) {
        return std::nullopt;
    }
    SpoolRecord record;
    record.id = std::move(id);
    record.folder = folder;
    bool named = false;
    try {
        for (std::string line; std::getline(in, line);) {
            // Only the first '=' divides, so values may hold more of them. Keys that are not known
            // are skipped, while a line without '=' makes the record unusable.
            const std::size_t equals = line.find('=');
            if (equals == std::string::npos) {
                return std::nullopt;
            }
            const std::string key = line.substr(0, equals);
            const std::string value = line.substr(equals + 1);
            if (key == "destination") {
                record.destination = unescaped(value);
                named = true;
            } else if (key == "who") {
                record.who = unescaped(value);
            } else if (key == "scanner") {
                record.scanner = unescaped(value);
            } else if (key == "handed-over") {
                record.handedOver = std::stoll(value);
            } else if (key == "number") {
                record.number = std::stoull(value);
            } else if (key == "attempts") {
                record.attempts = static_cast<std::uint32_t>(std::stoul(value));
            } else if (key == "file") {
                const std::size_t first = value.find('|');
                const std::size_t second = value.find('|', first + 1);
                if (first == std::string::npos || second == std::string::npos) {
                    return std::nullopt;
                }
                SpooledFile file;
                file.delivered = value.substr(0, first) == "1";
                file.bytes = std::stoull(value.substr(first + 1, second - first - 1));
                file.name = unescaped(value.substr(second + 1));
                // The size before push_back is this file's index, the same one add used for its
                // folder.
                file.path = filePath(folder, record.files.size(), file.name);
                record.files.push_back(std::move(file));
            }
        }
    } catch (const std::logic_error&) {
        return std::nullopt;  // a number that is none
    }
    if (!named || record.files.empty()) {
        return std::nullopt;
    }
    return record;
}

bool filesPresent(const SpoolRecord& record) {
    std::error_code error;
    return std::all_of(record.files.begin(), record.files.end(), [&](const SpooledFile& file) {
        // A delivered file is not needed any more, so its absence does not spoil the job. With the
        // error argument a failed look-up counts as absent and does not throw.
        return file.delivered || fs::is_regular_file(file.path, error);
    });
}

// The handed file in the spool as a second name of the same file, flushed: a file the job wrote
// may still be in the page cache only.
bool linkFlushed(const fs::path& source, const fs::path& target) {
    // A hard link cannot cross file systems; add then falls back to copying.
    if (::link(source.c_str(), target.c_str()) != 0) {
        return false;
    }
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const bool flushed = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    // The name is taken away again, so that the copy that follows does not write into the source
    // through the link.
    if (!flushed) {
        ::unlink(target.c_str());
    }
    return flushed;
}

}  // namespace

std::uint64_t SpoolRecord::bytes() const {
    std::uint64_t total = 0;
    for (const SpooledFile& file : files) {
        // Files already delivered count too, since they stay in the job's folder until the whole
        // job is removed.
        total += file.bytes;
    }
    return total;
}

Spool::Spool(fs::path folder, fs::path undelivered)
    : folder_(std::move(folder)), undelivered_(std::move(undelivered)) {}

fs::path Spool::destinationFolder(const std::string& destination) const {
    return folder_ / nameOnDisk(destination);
}

Spool::Recovered Spool::recover(const std::string& destination) const {
    Recovered recovered;
    const fs::path folder = destinationFolder(destination);
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return recovered;
    }
    // The entries are collected first because the loop below renames and removes folders in the
    // directory being listed.
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        entries.push_back(entry.path());
    }
    // Ids begin with the padded time, so finished jobs come oldest first. A '.' sorts before
    // digits, which puts the ".new-" folders ahead of them.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        std::string id = entry.filename().string();
        if (id.starts_with(kBuildingPrefix)) {
            id.erase(0, kBuildingPrefix.size());
            const auto record = readRecord(entry, id);
            // add writes the record after the files, so a readable record with its files present
            // means that only the rename was missing, and it is made up for here. Anything less is
            // deleted; add had not yet removed the sources at that point.
            if (record && filesPresent(*record)) {
                fs::rename(entry, folder / id);
                syncFolder(folder);
            } else {
                fs::remove_all(entry);
                continue;
            }
        }
        if (!fs::is_directory(folder / id, error)) {
            continue;
        }
        // Read again even after the rename above, because the paths in the first reading point
        // into the ".new-" folder.
        if (auto record = readRecord(folder / id, id); record && filesPresent(*record)) {
            recovered.records.push_back(std::move(*record));
        } else {
            const fs::path aside = undelivered_ / nameOnDisk(destination) / id;
            makeFolders(aside.parent_path());
            fs::rename(folder / id, aside);
            recovered.setAside.push_back(aside);
        }
    }
    return recovered;
}

SpoolRecord Spool::add(SpoolRecord record, const std::vector<SpoolEntry>& entries,
                       Handing handing) const {
    const fs::path folder = destinationFolder(record.destination);
    makeFolders(folder);
    record.id = newId();
    record.folder = folder / record.id;
    record.files.clear();
    const fs::path building = folder / (std::string(kBuildingPrefix) + record.id);
    makeFolder(building);
    try {
        for (const SpoolEntry& entry : entries) {
            const std::size_t index = record.files.size();
            makeFolder(building / std::to_string(index + 1));
            const fs::path target = filePath(building, index, entry.name);
            // Only a file handed over for good is linked. With a copy the source stays in use
            // elsewhere, and a link would carry later changes to it into the spool.
            if (!(handing == Handing::Move && linkFlushed(entry.source, target))) {
                copyWholeFile(entry.source, target, 0600);
            }
            syncFolder(target.parent_path());
            SpooledFile file;
            file.name = entry.name;
            file.bytes = fs::file_size(target);
            // The path already names the final folder and becomes valid with the rename below.
            file.path = filePath(record.folder, index, entry.name);
            record.files.push_back(std::move(file));
        }
        writeWholeFile(building / kRecordName, recordText(record), 0600);
        fs::rename(building, record.folder);
        syncFolder(folder);
    } catch (...) {
        // An error in clearing up is dropped so that the caller gets the one that caused the
        // failure.
        std::error_code ignored;
        fs::remove_all(building, ignored);
        throw;
    }
    // The sources go only now that the job stands under its final name; removed earlier, a crash
    // could lose the only complete copy.
    if (handing == Handing::Move) {
        for (const SpoolEntry& entry : entries) {
            ::unlink(entry.source.c_str());
        }
    }
    return record;
}

void Spool::update(const SpoolRecord& record) const {
    // Needs a record from add or recover, as only these set its folder. Storing the delivered
    // marks here lets a restart resume with the files that are left.
    writeWholeFile(record.folder / kRecordName, recordText(record), 0600);
}

void Spool::remove(const SpoolRecord& record) const {
    fs::remove_all(record.folder);
    syncFolder(record.folder.parent_path());
}

fs::path Spool::giveUp(const SpoolRecord& record) const {
    const fs::path aside = undelivered_ / nameOnDisk(record.destination) / record.id;
    // The rename needs the parent folder to exist, and it cannot move a job to another file
    // system: it throws there. Afterwards record.folder is out of date, and the returned path is
    // the one to use.
    makeFolders(aside.parent_path());
    fs::rename(record.folder, aside);
    syncFolder(record.folder.parent_path());
    return aside;
}

}  // namespace norvane::server::delivery
