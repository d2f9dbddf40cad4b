#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace norvane::server::site {

// The numbers that give each eSCL scanner a port of its own (the base port plus its number),
// kept in a small file so that a scanner keeps its port across restarts: clients such as Windows
// and Mopria store a scanner by its address and port. A scanner is known by its UUID, which is
// stable for the device on this host (see deviceUuid); a new one takes the lowest number no
// known scanner holds, so a scanner that is unplugged for a while gets its own number back.
//
// The file holds one line per scanner, "NUMBER<TAB>UUID<TAB>TITLE" (the title for whoever reads
// it); lines it cannot read are left out. It keeps at most kMostKept scanners: beyond that, one
// that is not served now makes room.
class ScannerSlots {
  public:
    static constexpr std::size_t kMostKept = 64;
    static constexpr int kHighestSlot = 1000;

    // Read from `file` now and written to it when a scanner is added; an empty path keeps the
    // numbers for this run only. A file that cannot be written costs nothing but the stability.
    explicit ScannerSlots(std::filesystem::path file = {});

    // The number (1, 2, ...) of the scanner `uuid`; `served` are the UUIDs served now.
    int slotOf(const std::string& uuid, const std::string& title,
               const std::set<std::string>& served);

  private:
    struct Entry {
        int slot = 0;
        std::string title;
    };
    void read();
    void write() const;

    std::filesystem::path file_;
    std::map<std::string, Entry> known_;
};

}  // namespace norvane::server::site
