/*
 * Puts configured option values onto an open SANE device and words the reason when one does not go
 * in. Each setting is looked up by name, bufferOf turns its text into the bytes
 * sane_control_option expects, and setShown sends them. checkAndSet goes through the whole list
 * and collects the messages; set leaves out the separate check and returns the first refusal.
 * Descriptors are looked up anew for each setting, because setting one option can change which
 * others are active and what they accept.
 */
#include "server/sane/device_settings.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace norvane::server {

namespace {

// A null descriptor means the option was not found; the index then stays 0, which in SANE is the
// option count and not a setting.
struct FoundOption {
    SANE_Int index = 0;
    const SANE_Option_Descriptor* descriptor = nullptr;
};

// The option by name, active or not.
FoundOption findOption(SANE_Handle handle, const std::string& name) {
    // Option 0 holds the number of options, so the search begins at 1 and runs until SANE has no
    // descriptor for the index.
    for (SANE_Int index = 1;; ++index) {
        const SANE_Option_Descriptor* option = sane_get_option_descriptor(handle, index);
        if (option == nullptr) {
            return {};
        }
        if (option->name != nullptr && name == option->name) {
            return {index, option};
        }
    }
}

// to_string writes six decimals: 300 becomes "300.000000", is trimmed to "300." and then loses its
// point, while 0.5 ends as "0.5". The point stops the trimming, so the zeros of 300 itself stay.
std::string numberText(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
        text.pop_back();
    }
    return text;
}

double fromWord(const SANE_Option_Descriptor& option, SANE_Word word) {
    return option.type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : static_cast<double>(word);
}

// A fixed-point word counts in steps of 1/65536, so 8.5 becomes 557056; a whole number is its own
// word.
std::optional<SANE_Word> toWord(const SANE_Option_Descriptor& option, double value) {
    const double scaled =
        option.type == SANE_TYPE_FIXED ? value * (1 << SANE_FIXED_SCALE_SHIFT) : value;
    // The range is tested on the scaled number, before the cast: 40000 fits a word as a whole
    // number, but as fixed point it would be 2621440000, above the largest word.
    if (!std::isfinite(scaled) || scaled < std::numeric_limits<SANE_Word>::min() ||
        scaled > std::numeric_limits<SANE_Word>::max()) {
        return std::nullopt;
    }
    // A whole-number option refuses 300.5 instead of rounding it. Fixed-point values are rounded
    // to the nearest step below.
    if (option.type == SANE_TYPE_INT && std::abs(value - std::round(value)) > 1e-9) {
        return std::nullopt;
    }
    return static_cast<SANE_Word>(std::lround(scaled));
}

// What the option takes, in the words of a misfit's message.
std::string allowedText(const SANE_Option_Descriptor& option) {
    std::string what;
    if (option.type == SANE_TYPE_BOOL) {
        return "yes or no";
    }
    if (option.type == SANE_TYPE_STRING) {
        if (option.constraint_type == SANE_CONSTRAINT_STRING_LIST) {
            for (const SANE_String_Const* entry = option.constraint.string_list; *entry != nullptr;
                 ++entry) {
                what += (what.empty() ? "one of: " : ", ") + std::string(*entry);
            }
            return what;
        }
        return "text of at most " + std::to_string(option.size - 1) + " bytes";
    }
    // The size is in bytes, so an option of 16 bytes holds four words.
    const auto count = static_cast<std::size_t>(option.size) / sizeof(SANE_Word);
    what = count > 1 ? std::to_string(count) + " numbers, each " : std::string();
    what += option.type == SANE_TYPE_INT ? "a whole number" : "a number";
    if (option.constraint_type == SANE_CONSTRAINT_RANGE) {
        what += " from " + numberText(fromWord(option, option.constraint.range->min)) + " to " +
                numberText(fromWord(option, option.constraint.range->max));
    } else if (option.constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        // The first word of the list is its length; the values stand at 1 to list[0].
        const SANE_Word* list = option.constraint.word_list;
        what += " of";
        for (SANE_Word i = 1; i <= list[0]; ++i) {
            what += (i == 1 ? " " : ", ") + numberText(fromWord(option, list[i]));
        }
    }
    return what;
}

// Words are compared as SANE holds them, with no conversion back to double. A range is judged by
// its two ends only; its step plays no part.
bool allowedWord(const SANE_Option_Descriptor& option, SANE_Word word) {
    if (option.constraint_type == SANE_CONSTRAINT_RANGE) {
        return word >= option.constraint.range->min && word <= option.constraint.range->max;
    }
    if (option.constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        const SANE_Word* list = option.constraint.word_list;
        return std::find(list + 1, list + 1 + list[0], word) != list + 1 + list[0];
    }
    return true;
}

std::optional<SANE_Word> flagOf(const std::string& value) {
    for (const char* yes : {"yes", "true", "on", "1"}) {
        if (strcasecmp(value.c_str(), yes) == 0) {
            return SANE_TRUE;
        }
    }
    for (const char* no : {"no", "false", "off", "0"}) {
        if (strcasecmp(value.c_str(), no) == 0) {
            return SANE_FALSE;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<SANE_Word>> wordsOf(const SANE_Option_Descriptor& option,
                                              const std::string& value) {
    std::vector<SANE_Word> words;
    const char* at = value.c_str();
    while (*at != '\0') {
        char* end = nullptr;
        const double number = std::strtod(at, &end);
        // When strtod finds no number it leaves end at the start. "300dpi" thus gives 300 on the
        // first pass and is refused on the second, at "dpi".
        if (end == at) {
            return std::nullopt;
        }
        const std::optional<SANE_Word> word = toWord(option, number);
        if (!word || !allowedWord(option, *word)) {
            return std::nullopt;
        }
        words.push_back(*word);
        at = end + std::strspn(end, ", \t");
    }
    // The option takes all its words at once, so "10, 20 30" fits only an option of 12 bytes. An
    // empty value gives no words and is refused by an option that holds one.
    if (words.size() != static_cast<std::size_t>(option.size) / sizeof(SANE_Word)) {
        return std::nullopt;
    }
    return words;
}

std::optional<std::string> textOf(const SANE_Option_Descriptor& option, const std::string& value) {
    if (option.constraint_type == SANE_CONSTRAINT_STRING_LIST) {
        for (const SANE_String_Const* entry = option.constraint.string_list; *entry != nullptr;
             ++entry) {
            if (strcasecmp(*entry, value.c_str()) == 0) {
                return std::string(*entry);  // the device's own spelling
            }
        }
        return std::nullopt;
    }
    // The size includes the terminating null: with a size of 32, 31 bytes fit and 32 are refused.
    if (value.size() >= static_cast<std::size_t>(option.size)) {
        return std::nullopt;
    }
    return value;
}

// The value as the option's buffer holds it; nothing when the option does not take it.
std::optional<std::vector<char>> bufferOf(const SANE_Option_Descriptor& option,
                                          const std::string& value) {
    // The zeros matter for text, which is copied below without its terminating null.
    std::vector<char> buffer(static_cast<std::size_t>(std::max<SANE_Int>(option.size, 1)), '\0');
    switch (option.type) {
        case SANE_TYPE_BOOL:
            // This tests whether a flag was recognised, not its value: "no" gives SANE_FALSE,
            // which still fills the buffer.
            if (const auto flag = flagOf(value)) {
                std::memcpy(buffer.data(), &*flag, sizeof *flag);
                return buffer;
            }
            return std::nullopt;
        case SANE_TYPE_INT:
        case SANE_TYPE_FIXED:
            if (const auto words = wordsOf(option, value)) {
                std::memcpy(buffer.data(), words->data(), words->size() * sizeof(SANE_Word));
                return buffer;
            }
            return std::nullopt;
        case SANE_TYPE_STRING:
            if (const auto text = textOf(option, value)) {
                std::memcpy(buffer.data(), text->c_str(), text->size());
                return buffer;
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// Why the device cannot hold the setting; nothing when it can.
std::optional<std::string> misfitOf(const FoundOption& found, const std::string& device,
                                    const settings::SaneOptionSetting& setting) {
    const std::string what = setting.where + ": sane." + setting.option + " = " + setting.value;
    if (found.descriptor == nullptr) {
        return what + ": " + device + " has no option " + setting.option;
    }
    const SANE_Option_Descriptor& option = *found.descriptor;
    // This comes before the value is tried: bufferOf gives nothing for a button or a group, and
    // allowedText would then describe it as a number.
    if (option.type == SANE_TYPE_BUTTON || option.type == SANE_TYPE_GROUP) {
        return what + ": " + setting.option + " of " + device + " holds no value";
    }
    if (!SANE_OPTION_IS_SETTABLE(option.cap)) {
        return what + ": " + setting.option + " of " + device + " cannot be set, only read";
    }
    // The conversion is tried only for its verdict, and setShown makes its own buffer. Inactive
    // options are checked too, so a value that does not fit is reported even while the option does
    // not show.
    if (!bufferOf(option, setting.value)) {
        return what + ": " + setting.option + " of " + device + " takes " + allowedText(option);
    }
    return std::nullopt;
}

// Sets the option when it shows now; the failure's text, empty when it took the value or does
// not show.
std::string setShown(SANE_Handle handle, const std::string& device,
                     const settings::SaneOptionSetting& setting) {
    const FoundOption found = findOption(handle, setting.option);
    if (found.descriptor == nullptr || !SANE_OPTION_IS_ACTIVE(found.descriptor->cap)) {
        return {};
    }
    std::optional<std::vector<char>> buffer = bufferOf(*found.descriptor, setting.value);
    // A value that does not convert is answered as SANE_STATUS_INVAL without calling the device.
    // This matters to set, which comes here without misfitOf. The null last argument means SANE's
    // notes on the call, such as a value it rounded, are not asked for.
    const SANE_Status status = buffer
                                   ? sane_control_option(handle, found.index, SANE_ACTION_SET_VALUE,
                                                         buffer->data(), nullptr)
                                   : SANE_STATUS_INVAL;
    if (status == SANE_STATUS_GOOD) {
        return {};
    }
    return setting.where + ": " + device + " refused sane." + setting.option + " = " +
           setting.value + ": " + sane_strstatus(status);
}

}  // namespace

std::vector<std::string> DeviceSettings::checkAndSet(SANE_Handle handle) const {
    std::vector<std::string> misfits;
    for (const settings::SaneOptionSetting& setting : options_) {
        // Only a setting that fits is sent to the device, so each setting adds at most one
        // message. The loop goes on after a failure, and the settings that follow are still
        // applied.
        if (auto misfit = misfitOf(findOption(handle, setting.option), device_, setting)) {
            misfits.push_back(std::move(*misfit));
        } else if (std::string refused = setShown(handle, device_, setting); !refused.empty()) {
            misfits.push_back(std::move(refused));
        }
    }
    return misfits;
}

// Settings applied before the refused one stay on the device, and those after it are not tried. An
// option the device does not have is passed over without a message, since setShown answers it with
// an empty text.
std::string DeviceSettings::set(SANE_Handle handle) const {
    for (const settings::SaneOptionSetting& setting : options_) {
        if (std::string refused = setShown(handle, device_, setting); !refused.empty()) {
            return refused;
        }
    }
    return {};
}

}  // namespace norvane::server
