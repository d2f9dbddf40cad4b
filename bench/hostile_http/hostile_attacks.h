#pragma once

#include <filesystem>
#include <string>

namespace norvane::bench {

// The attacks on the server's HTTP side by strangers and by peers that starve it, each against a
// server of its own on SANE's test backend (the SANE configuration in `saneFolder`, loopback
// only). `withLimits`: the server takes the options that bound the web page's storage (an
// earlier server, which knows no such option, runs without them).
struct AttackSettings {
    std::filesystem::path saneFolder;
    bool withLimits = true;
    // The web document of the starvation attack: pages and their resolution.
    int pdfPages = 20;
    int pdfDpi = 600;
};

// Each prints its figures; `name` picks one ("hosts", "origin", "owners", "sessions", "waits",
// "pdf-memory", "disk", "churn", "tls", "key-files") or all when empty.
void runAttacks(const AttackSettings& settings, const std::string& name);

}  // namespace norvane::bench
