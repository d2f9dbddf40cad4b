#pragma once

#include <optional>
#include <string>
#include <vector>

namespace norvane::client {

// The options a command line presets for one run, read when the main window is created and
// applied once at its first show. Zero and empty mean "not given".
struct CommandLineRequest {
    int resolution = 0;
    int mode = 0;
    bool adf = false;
    bool duplex = false;
    bool oneFile = false;
    std::string ext;
    std::string path;
    int close = 0;
    int start = 0;

    bool operator==(const CommandLineRequest&) const = default;
};

// What the program does with its command line before it opens a window.
enum class CommandLineAction { Run, PrintHelp, PrintVersion };

// "--help" or "-h" anywhere prints the keys; otherwise "--version" prints the version.
CommandLineAction commandLineAction(const std::vector<std::string>& arguments);

// The keys with one line each, for "--help".
std::string commandLineHelp();

// Reads the arguments (the program's own path not among them), first to last; a later argument
// with the same key overrides an earlier one, and an argument without a known key, or a number
// key whose value is no whole number, is ignored.
//
// The key is taken from the start of the argument, after a leading "/", "-" or "--", and its value
// begins after one separator character: /resolution=300, -mode:2, --path=/srv/scans. An argument
// that starts with no key is read by the older rule, which other programs may still use: the
// first key in table order found anywhere in the argument, its value after exactly one leading
// character, the key and one separator. The older rule alone would read /path=/srv/text as the
// key "ext".
CommandLineRequest parseCommandLine(const std::vector<std::string>& arguments);

// The colour-mode entry a "mode" value selects: 1 black/white, 2 gray, 3 colour; none for other
// numbers, which leave the colour mode as it is.
std::optional<int> colorModeEntry(int mode);

// The format entry an "ext" value selects: the first entry whose text contains the upper-cased
// value; when none does, the last entry, as trying each entry in turn leaves it. -1 for an empty
// list.
int formatEntryFor(const std::vector<std::string>& formats, const std::string& ext);

// After /adf rebuilds the format list, only TIFF is looked up again.
bool extSurvivesFormatRebuild(const std::string& ext);

}  // namespace norvane::client
