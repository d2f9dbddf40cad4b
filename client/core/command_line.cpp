/*
 * Turns the program's arguments into an action or a set of scan settings. commandLineAction()
 * looks for the exact help and version switches. parseCommandLine() takes each argument as a key
 * with a value, finds the key in a lower-case copy, first at the start and failing that anywhere,
 * and stores the value in the request. Unknown arguments and malformed numbers are passed over in
 * silence, so the earlier or default value stands. Further functions turn a colour mode or file
 * type into a list index.
 */
#include "client/core/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "client/core/whole_number.h"

namespace norvane::client {

namespace {

// A new key needs a row in kKeys, whose size is written out, and a case in store().
enum class Key { Resolution, Mode, Adf, Duplex, OneFile, Ext, Path, Close, Start };

struct KeyName {
    Key key;
    std::string_view name;
};

// In this order the older rule looks for the keys.
constexpr std::array<KeyName, 9> kKeys{{{Key::Resolution, "resolution"},
                                        {Key::Mode, "mode"},
                                        {Key::Adf, "adf"},
                                        {Key::Duplex, "duplex"},
                                        {Key::OneFile, "onefile"},
                                        {Key::Ext, "ext"},
                                        {Key::Path, "path"},
                                        {Key::Close, "close"},
                                        {Key::Start, "start"}}};

struct KeyMatch {
    Key key;
    // Index of the value within the argument, one separator character after the name. It may lie
    // beyond the end: for "/adf" it is 5 in a text of 4 characters.
    std::size_t valueStart;
};

// Changes the letters A to Z alone, whatever the locale. Other bytes, such as those of UTF-8 text,
// stay as they are and the length is kept, so an offset found in the lowered text fits the
// original too.
std::string asciiLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    return text;
}

std::string asciiUpper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
    return text;
}

std::size_t optionPrefixLength(std::string_view argument) {
    // Tested before the single '-', or "--mode" would leave "-mode" after the prefix and match no
    // key.
    if (argument.starts_with("--")) {
        return 2;
    }
    if (argument.starts_with('/') || argument.starts_with('-')) {
        return 1;
    }
    return 0;
}

std::optional<KeyMatch> keyAtStart(std::string_view lowered) {
    const std::size_t prefix = optionPrefixLength(lowered);
    if (prefix == 0) {
        return std::nullopt;
    }
    for (const KeyName& candidate : kKeys) {
        if (lowered.substr(prefix).starts_with(candidate.name)) {
            // For "/mode=2" this is 1 + 4 + 1 = 6 and for "--mode=2" it is 7, in both the index of
            // the 2.
            return KeyMatch{candidate.key, prefix + candidate.name.size() + 1};
        }
    }
    return std::nullopt;
}

// When an argument contains several names, the order of kKeys decides, not their place in the
// text. The value's offset is counted from the start of the argument and allows for one character
// before the name and one after it.
std::optional<KeyMatch> keyAnywhere(std::string_view lowered) {
    for (const KeyName& candidate : kKeys) {
        if (lowered.find(candidate.name) != std::string_view::npos) {
            return KeyMatch{candidate.key, candidate.name.size() + 2};
        }
    }
    return std::nullopt;
}

void setNumber(int& field, std::string_view value) {
    if (const std::optional<int> number = parseWholeNumber(value)) {
        field = *number;
    }
}

void setSwitch(bool& field, std::string_view value) {
    if (const std::optional<int> number = parseWholeNumber(value)) {
        field = *number != 0;
    }
}

void store(CommandLineRequest& request, Key key, std::string_view value) {
    switch (key) {
        case Key::Resolution:
            setNumber(request.resolution, value);
            break;
        case Key::Mode:
            setNumber(request.mode, value);
            break;
        case Key::Adf:
            request.adf = true;
            break;
        case Key::Duplex:
            setSwitch(request.duplex, value);
            break;
        case Key::OneFile:
            setSwitch(request.oneFile, value);
            break;
        case Key::Ext:
            request.ext = value;
            break;
        case Key::Path:
            request.path = value;
            break;
        case Key::Close:
            setNumber(request.close, value);
            break;
        case Key::Start:
            setNumber(request.start, value);
            break;
    }
}

std::string_view tailFrom(std::string_view text, std::size_t start) {
    // substr() throws when the start is past the end, which happens for a key given without a
    // value.
    return start < text.size() ? text.substr(start) : std::string_view{};
}

}  // namespace

CommandLineAction commandLineAction(const std::vector<std::string>& arguments) {
    const auto given = [&arguments](std::initializer_list<std::string_view> names) {
        return std::any_of(arguments.begin(), arguments.end(), [names](const std::string& a) {
            return std::find(names.begin(), names.end(), a) != names.end();
        });
    };
    // Help wins when both switches are given, in either order.
    if (given({"--help", "-h"})) {
        return CommandLineAction::PrintHelp;
    }
    if (given({"--version"})) {
        return CommandLineAction::PrintVersion;
    }
    return CommandLineAction::Run;
}

std::string commandLineHelp() {
    return "Usage: NorvaneClient [/key=value ...]\n"
           "Each key may also be written -key=value or --key=value.\n"
           "  /resolution=N  resolution in dots per inch; a value not in the list is used as "
           "typed\n"
           "  /mode=N        colour mode: 1 black/white, 2 gray, 3 colour; others change nothing\n"
           "  /adf           several documents from the automatic document feeder\n"
           "  /duplex=N      with /adf: both sides when N is not 0\n"
           "  /onefile=N     with /adf: one multipage file when N is not 0\n"
           "  /ext=TYPE      file format: bmp, gif, jpg, pdf, png or tif\n"
           "  /path=FOLDER   destination folder\n"
           "  /start=1       scan at once with the settings of this run\n"
           "  /close=N       with /start=1: close the program after the scan when N is not 0\n"
           "  --help         print this list and exit\n"
           "  --version      print the program's version and exit\n";
}

CommandLineRequest parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLineRequest request;
    for (const std::string& argument : arguments) {
        const std::string lowered = asciiLower(argument);
        // The start is tried first because a value may contain another key's name: in
        // "/path=/scans/mode" the search anywhere would settle on mode, which stands before path
        // in kKeys.
        std::optional<KeyMatch> match = keyAtStart(lowered);
        if (!match) {
            match = keyAnywhere(lowered);
        }
        if (!match) {
            continue;
        }
        // A folder or file type keeps its letter case; a Linux file system tells them apart.
        const bool keepsCase = match->key == Key::Ext || match->key == Key::Path;
        store(request, match->key, tailFrom(keepsCase ? argument : lowered, match->valueStart));
    }
    return request;
}

std::optional<int> colorModeEntry(int mode) {
    if (mode < 1 || mode > 3) {
        return std::nullopt;
    }
    // Modes count from 1 and list entries from 0, so mode 3 becomes entry 2.
    return mode - 1;
}

// Picks the first entry that contains ext in capitals, so an entry has to be written in capitals
// to match. With the entries "BMP", "JPG" and "PDF", "jpg" gives 1 and the unknown "xyz" falls
// back to the last one, 2. An empty list gives -1, which a caller must not use as an index.
int formatEntryFor(const std::vector<std::string>& formats, const std::string& ext) {
    const std::string wanted = asciiUpper(ext);
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (formats[i].find(wanted) != std::string::npos) {
            return static_cast<int>(i);
        }
    }
    return static_cast<int>(formats.size()) - 1;
}

// Compares the whole text in any letter case, unlike formatEntryFor(), which searches within the
// entries.
bool extSurvivesFormatRebuild(const std::string& ext) {
    const std::string upper = asciiUpper(ext);
    return upper == "TIFF" || upper == "TIF";
}

}  // namespace norvane::client
