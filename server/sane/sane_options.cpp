/*
 * Finds the options of an open SANE device by name and reads or sets them, turning the device's
 * raw words into doubles, strings and booleans and back. A call walks the option list afresh,
 * checks the descriptor it finds for type and capability, and then goes to sane_control_option.
 * Numbers pass through nearestAllowed and toWord on their way in and through fromWord on their way
 * out, so callers work in the option's own unit. No index or descriptor is kept between calls,
 * because setting one option may change the list. Failure shows as an empty result or false,
 * without a reason.
 */
#include "server/sane/sane_options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace norvane::server {

namespace {

// The size check keeps out options that hold an array of numbers: the callers give the device room
// for a single word, and a longer value would be written past it.
bool isNumeric(const SANE_Option_Descriptor& descriptor) {
    return (descriptor.type == SANE_TYPE_INT || descriptor.type == SANE_TYPE_FIXED) &&
           descriptor.size == static_cast<SANE_Int>(sizeof(SANE_Word));
}

// Fixed-point words count in 1/65536: the word 32768 is 0.5 in a fixed-point option and 32768 in
// an integer one.
double fromWord(const SANE_Option_Descriptor& descriptor, SANE_Word word) {
    return descriptor.type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : static_cast<double>(word);
}

SANE_Word toWord(const SANE_Option_Descriptor& descriptor, double value) {
    // Values can come from a network peer: not-a-number and values beyond a SANE word must not
    // reach the integer conversion, whose result would be undefined.
    const double scaled = std::isnan(value) ? 0.0
                          : descriptor.type == SANE_TYPE_FIXED
                              ? value * (1 << SANE_FIXED_SCALE_SHIFT)
                              : std::round(value);
    // Limited while still a double, which holds both bounds exactly: 40000 in a fixed-point option
    // scales to 2621440000 and comes out as the largest word, 2147483647. The cast then drops
    // whatever fraction a fixed-point value has left; integers are already rounded.
    const double limited =
        std::clamp(scaled, static_cast<double>(std::numeric_limits<SANE_Word>::min()),
                   static_cast<double>(std::numeric_limits<SANE_Word>::max()));
    return static_cast<SANE_Word>(limited);
}

}  // namespace

double nearestAllowed(const SANE_Option_Descriptor& descriptor, double value) {
    if (descriptor.constraint_type == SANE_CONSTRAINT_RANGE) {
        const SANE_Range& range = *descriptor.constraint.range;
        const double low = fromWord(descriptor, range.min);
        const double high = fromWord(descriptor, range.max);
        const double step = fromWord(descriptor, range.quant);
        double allowed = std::clamp(value, low, high);
        // Steps count from the low end, not from zero; a step of 0 leaves any value in the range
        // allowed. With a range of 0 to 215 and step 10, 214 is 21.4 steps and becomes 210, while
        // 215 rounds up to 22 steps, or 220, which the min brings back to 215.
        if (step > 0) {
            allowed = std::min(high, low + std::round((allowed - low) / step) * step);
        }
        return allowed;
    }
    if (descriptor.constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        // Word 0 of the list is its count, so values begin at 1. For 75, 150 and 300, a value of
        // 200 is 125, 50 and 100 away and becomes 150. On a tie the entry listed first stays, as a
        // later one must be strictly closer; an empty list gives the value back unchanged.
        const SANE_Word* list = descriptor.constraint.word_list;
        double best = value;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (SANE_Word i = 1; i <= list[0]; ++i) {
            const double candidate = fromWord(descriptor, list[i]);
            if (std::abs(candidate - value) < bestDistance) {
                best = candidate;
                bestDistance = std::abs(candidate - value);
            }
        }
        return best;
    }
    return value;
}

// Index 0 is skipped because SANE keeps the option count there, which leaves 0 free to mean "not
// found". The list ends at the first index without a descriptor. An inactive option does not end
// the search, so an active one of the same name further on is still found.
SANE_Int SaneOptions::find(const std::string& name) const {
    for (SANE_Int index = 1;; ++index) {
        const SANE_Option_Descriptor* option = sane_get_option_descriptor(handle_, index);
        if (option == nullptr) {
            return 0;
        }
        if (option->name != nullptr && name == option->name && SANE_OPTION_IS_ACTIVE(option->cap)) {
            return index;
        }
    }
}

// Answers null for the 0 that find returns, so callers can chain the two and test the pointer
// alone.
const SANE_Option_Descriptor* SaneOptions::descriptor(SANE_Int index) const {
    return index > 0 ? sane_get_option_descriptor(handle_, index) : nullptr;
}

// `word` is a local copy because a backend may write the value it settled on back through the
// pointer. With null as the last argument, the device's flags about an inexact value or a changed
// option list are not collected.
bool SaneOptions::setWord(SANE_Int index, SANE_Word word) {
    return sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, &word, nullptr) ==
           SANE_STATUS_GOOD;
}

std::optional<double> SaneOptions::number(const std::string& name) const {
    const SANE_Int index = find(name);
    const SANE_Option_Descriptor* option = descriptor(index);
    if (option == nullptr || !isNumeric(*option)) {
        return std::nullopt;
    }
    SANE_Word word = 0;
    if (sane_control_option(handle_, index, SANE_ACTION_GET_VALUE, &word, nullptr) !=
        SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    return fromWord(*option, word);
}

bool SaneOptions::setNumber(const std::string& name, double value) {
    const SANE_Int index = find(name);
    const SANE_Option_Descriptor* option = descriptor(index);
    if (option == nullptr || !isNumeric(*option) || !SANE_OPTION_IS_SETTABLE(option->cap)) {
        return false;
    }
    // True means the device accepted the nearest allowed value, not necessarily the one passed:
    // asking for 200 where 75, 150 and 300 are listed sets 150.
    return setWord(index, toWord(*option, nearestAllowed(*option, value)));
}

std::vector<double> SaneOptions::allowedAmong(const std::string& name,
                                              const std::vector<double>& candidates) const {
    const SANE_Option_Descriptor* option = descriptor(find(name));
    std::vector<double> allowed;
    if (option == nullptr || !isNumeric(*option)) {
        return allowed;
    }
    for (const double candidate : candidates) {
        // The tolerance absorbs rounding in the step arithmetic. With 75, 150 and 300 listed, 300
        // is kept and 200, which is 50 from its nearest value, is dropped.
        if (std::abs(nearestAllowed(*option, candidate) - candidate) < 1e-6) {
            allowed.push_back(candidate);
        }
    }
    return allowed;
}

std::vector<double> SaneOptions::listedValues(const std::string& name) const {
    const SANE_Option_Descriptor* option = descriptor(find(name));
    std::vector<double> values;
    // The constraint is a union, so its type must be known before word_list is read.
    if (option == nullptr || !isNumeric(*option) ||
        option->constraint_type != SANE_CONSTRAINT_WORD_LIST) {
        return values;
    }
    const SANE_Word* list = option->constraint.word_list;
    for (SANE_Word i = 1; i <= list[0]; ++i) {
        values.push_back(fromWord(*option, list[i]));
    }
    return values;
}

std::optional<std::pair<double, double>> SaneOptions::range(const std::string& name) const {
    const SANE_Option_Descriptor* option = descriptor(find(name));
    if (option == nullptr || !isNumeric(*option)) {
        return std::nullopt;
    }
    if (option->constraint_type == SANE_CONSTRAINT_RANGE) {
        return std::pair{fromWord(*option, option->constraint.range->min),
                         fromWord(*option, option->constraint.range->max)};
    }
    if (option->constraint_type == SANE_CONSTRAINT_WORD_LIST &&
        option->constraint.word_list[0] > 0) {
        const SANE_Word* list = option->constraint.word_list;
        // The list need not be sorted, so it is searched for both ends. Raw words can be compared
        // directly, since fromWord keeps their order.
        const auto [low, high] = std::minmax_element(list + 1, list + 1 + list[0]);
        return std::pair{fromWord(*option, *low), fromWord(*option, *high)};
    }
    // An empty word list also ends up here, treated like an option without a constraint.
    const auto current = number(name);
    if (!current) {
        return std::nullopt;
    }
    return std::pair{*current, *current};
}

std::optional<SANE_Unit> SaneOptions::unit(const std::string& name) const {
    const SANE_Option_Descriptor* option = descriptor(find(name));
    if (option == nullptr) {
        return std::nullopt;
    }
    return option->unit;
}

std::optional<std::string> SaneOptions::text(const std::string& name) const {
    const SANE_Int index = find(name);
    const SANE_Option_Descriptor* option = descriptor(index);
    if (option == nullptr || option->type != SANE_TYPE_STRING || option->size <= 0) {
        return std::nullopt;
    }
    // The option's size is the room a backend may fill, terminator included, so the buffer has all
    // of it.
    std::string value(static_cast<std::size_t>(option->size), '\0');
    if (sane_control_option(handle_, index, SANE_ACTION_GET_VALUE, value.data(), nullptr) !=
        SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    // Drops the terminator and what follows it; c_str() ends the text even if the device filled
    // the whole buffer.
    value.resize(std::strlen(value.c_str()));
    return value;
}

bool SaneOptions::setText(const std::string& name, const std::string& value) {
    const SANE_Int index = find(name);
    const SANE_Option_Descriptor* option = descriptor(index);
    // The size counts the terminator, hence `>=`: an option of size 8 takes at most seven
    // characters, and longer text is refused rather than cut.
    if (option == nullptr || option->type != SANE_TYPE_STRING ||
        !SANE_OPTION_IS_SETTABLE(option->cap) ||
        value.size() >= static_cast<std::size_t>(option->size)) {
        return false;
    }
    std::string buffer(value);
    // Padded to the full size, so that a backend handling option->size bytes stays within the
    // buffer.
    buffer.resize(static_cast<std::size_t>(option->size), '\0');
    return sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr) ==
           SANE_STATUS_GOOD;
}

std::vector<std::string> SaneOptions::choices(const std::string& name) const {
    const SANE_Option_Descriptor* option = descriptor(find(name));
    std::vector<std::string> values;
    if (option != nullptr && option->type == SANE_TYPE_STRING &&
        option->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
        // String lists carry no count; a null pointer ends them.
        for (const SANE_String_Const* entry = option->constraint.string_list; *entry != nullptr;
             ++entry) {
            values.emplace_back(*entry);
        }
    }
    return values;
}

std::optional<bool> SaneOptions::flag(const std::string& name) const {
    const SANE_Int index = find(name);
    const SANE_Option_Descriptor* option = descriptor(index);
    if (option == nullptr || option->type != SANE_TYPE_BOOL) {
        return std::nullopt;
    }
    SANE_Word word = SANE_FALSE;
    if (sane_control_option(handle_, index, SANE_ACTION_GET_VALUE, &word, nullptr) !=
        SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    return word == SANE_TRUE;
}

bool SaneOptions::setFlag(const std::string& name, bool value) {
    const SANE_Int index = find(name);
    const SANE_Option_Descriptor* option = descriptor(index);
    if (option == nullptr || option->type != SANE_TYPE_BOOL ||
        !SANE_OPTION_IS_SETTABLE(option->cap)) {
        return false;
    }
    return setWord(index, value ? SANE_TRUE : SANE_FALSE);
}

// The option's type chooses how the text is read. The setter called then looks the option up again
// and applies its own checks, so a read-only option fails there. For a flag, exactly "yes", "true"
// or "1" switches it on and other text switches it off.
bool SaneOptions::setFromText(const std::string& name, const std::string& value) {
    const SANE_Option_Descriptor* option = descriptor(find(name));
    if (option == nullptr) {
        return false;
    }
    switch (option->type) {
        case SANE_TYPE_BOOL:
            return setFlag(name, value == "yes" || value == "true" || value == "1");
        case SANE_TYPE_INT:
        case SANE_TYPE_FIXED: {
            char* end = nullptr;
            const double number = std::strtod(value.c_str(), &end);
            // The whole text must be a number: "300dpi" stops at the "d" and is refused, and empty
            // text leaves `end` at its start.
            return end != value.c_str() && *end == '\0' && setNumber(name, number);
        }
        case SANE_TYPE_STRING:
            return setText(name, value);
        // Buttons and groups have no value to set.
        default:
            return false;
    }
}

std::map<std::string, SensorReading> SaneOptions::sensors(
    const std::vector<std::string>& names) const {
    std::map<std::string, SensorReading> readings;
    // One walk over the list serves all the names. An option whose value cannot be read is left
    // out of the result, and the walk goes on.
    for (SANE_Int index = 1;; ++index) {
        const SANE_Option_Descriptor* option = sane_get_option_descriptor(handle_, index);
        if (option == nullptr) {
            break;
        }
        // Readable by software but not settable by it, which is how a sensor differs from an
        // ordinary setting.
        const bool readOnly =
            (option->cap & SANE_CAP_SOFT_DETECT) != 0 && (option->cap & SANE_CAP_SOFT_SELECT) == 0;
        if (option->name == nullptr || !readOnly || !SANE_OPTION_IS_ACTIVE(option->cap) ||
            (!names.empty() &&
             std::find(names.begin(), names.end(), option->name) == names.end())) {
            continue;
        }
        SensorReading reading;
        if (option->type == SANE_TYPE_STRING && option->size > 0) {
            std::string value(static_cast<std::size_t>(option->size), '\0');
            if (sane_control_option(handle_, index, SANE_ACTION_GET_VALUE, value.data(), nullptr) !=
                SANE_STATUS_GOOD) {
                continue;
            }
            value.resize(std::strlen(value.c_str()));
            reading = {SensorReading::Kind::Text, value};
        } else if (option->type == SANE_TYPE_BOOL || isNumeric(*option)) {
            SANE_Word word = 0;
            if (sane_control_option(handle_, index, SANE_ACTION_GET_VALUE, &word, nullptr) !=
                SANE_STATUS_GOOD) {
                continue;
            }
            if (option->type == SANE_TYPE_BOOL) {
                reading = {SensorReading::Kind::Switch, word != SANE_FALSE ? "yes" : "no"};
            } else {
                const double value = fromWord(*option, word);
                std::string text = std::to_string(value);
                // std::to_string writes six decimals: "12.500000" becomes "12.5", and "300.000000"
                // becomes "300." and then "300". The decimal point stops the trimming before it
                // reaches the zeros of the whole number.
                text.erase(text.find_last_not_of('0') + 1);
                if (text.back() == '.') {
                    text.pop_back();
                }
                reading = {SensorReading::Kind::Number, text};
            }
        } else {
            continue;
        }
        // Should two options share a name, emplace keeps the first reading.
        readings.emplace(option->name, std::move(reading));
    }
    return readings;
}

}  // namespace norvane::server
