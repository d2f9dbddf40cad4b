/*
 * Hands out scanner numbers from a map by UUID, which is filled from the file at construction. A
 * known UUID is answered from the map alone; a new one takes a free number, and the whole file is
 * written again. Nothing here locks, so callers must take turns, as ScannerPorts does by calling
 * under its mutex.
 */
#include "server/site/scanner_slots.h"

#include <fstream>
#include <sstream>

#include "common/private_file.h"

namespace norvane::server::site {

namespace {

// A title goes into one field of one line.
std::string oneLine(std::string text) {
    // A line break left in the title would end the record early, and read() would take the rest
    // for a record of its own.
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

ScannerSlots::ScannerSlots(std::filesystem::path file) : file_(std::move(file)) {
    read();
}

void ScannerSlots::read() {
    if (file_.empty()) {
        return;
    }
    std::ifstream in(file_);
    std::string line;
    std::set<int> taken;
    while (known_.size() < kMostKept && std::getline(in, line)) {
        std::istringstream fields(line);
        std::string number;
        std::string uuid;
        // The limit of four digits keeps std::stoi from overflowing, and the digit check turns
        // away signs and blanks, so "-1" is skipped.
        if (!std::getline(fields, number, '\t') || !std::getline(fields, uuid, '\t') ||
            uuid.empty() || number.empty() || number.size() > 4 ||
            number.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const int slot = std::stoi(number);
        // Of two lines with the same number or UUID the first one counts, so that no two scanners
        // share a port.
        if (slot < 1 || slot > kHighestSlot || taken.contains(slot) || known_.contains(uuid)) {
            continue;
        }
        std::string title;
        std::getline(fields, title);
        taken.insert(slot);
        known_[uuid] = Entry{slot, title};
    }
}

void ScannerSlots::write() const {
    if (file_.empty()) {
        return;
    }
    // Written beside and renamed over, so that a stop half-way leaves the old file whole.
    std::filesystem::path next = file_;
    next += ".new";
    try {
        UniqueFile out = createPrivateFile(next);
        for (const auto& [uuid, entry] : known_) {
            const std::string line =
                std::to_string(entry.slot) + "\t" + uuid + "\t" + oneLine(entry.title) + "\n";
            std::fwrite(line.data(), 1, line.size(), out.get());
        }
        if (std::fflush(out.get()) != 0) {
            throw std::runtime_error("write failed");
        }
        out.reset();
        std::filesystem::rename(next, file_);
    } catch (const std::exception&) {
        // A failed write is dropped: the map keeps its numbers for this run, and the error_code
        // form of remove does not throw.
        std::error_code ignored;
        std::filesystem::remove(next, ignored);
    }
}

int ScannerSlots::slotOf(const std::string& uuid, const std::string& title,
                         const std::set<std::string>& served) {
    if (const auto found = known_.find(uuid); found != known_.end()) {
        return found->second.slot;
    }
    if (known_.size() >= kMostKept) {
        // The first scanner in UUID order that is not served gives up its number. The loop must
        // end there, as erase invalidates the iterator.
        for (auto it = known_.begin(); it != known_.end(); ++it) {
            if (!served.contains(it->first)) {
                known_.erase(it);
                break;
            }
        }
    }
    std::set<int> taken;
    for (const auto& [other, entry] : known_) {
        taken.insert(entry.slot);
    }
    // With 1, 2 and 4 taken the new scanner gets 3.
    int slot = 1;
    while (taken.contains(slot)) {
        ++slot;
    }
    known_[uuid] = Entry{slot, title};
    write();
    return slot;
}

}  // namespace norvane::server::site
