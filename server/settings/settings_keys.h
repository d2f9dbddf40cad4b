#pragma once

#include <span>
#include <string>
#include <string_view>

namespace norvane::server::settings {

// Where a key may stand in the settings file: before the first section (the server's options), or
// in a section of a kind. A key may stand in several places; one that stands at the top and in a
// section gives at the top the default of every section.
enum class Place : unsigned {
    Top = 1,
    Scanner = 2,
    Destination = 4,
    Button = 8,
};
// Every place, in the order the documentation names them.
inline constexpr Place kPlaces[] = {Place::Top, Place::Scanner, Place::Destination, Place::Button};
using Places = unsigned;

constexpr Places operator|(Place a, Place b) {
    return static_cast<Places>(a) | static_cast<Places>(b);
}
constexpr bool standsIn(Places places, Place place) {
    return (places & static_cast<Places>(place)) != 0;
}

// How the parser checks a key's value.
enum class ValueForm {
    // A server option: the option of the same name checks it (a switch stands alone).
    Option,
    // One line of text, not empty, of at most `longest` bytes.
    Text,
    // A list of the fronts: escl, web, norvane (comma-separated), all or none.
    Fronts,
    // A value for a device option, checked against the device once it is known.
    DeviceValue,
    // One of `choices`, such as "yes|no".
    Choice,
    // A whole number from `least` to `most`.
    Whole,
    // Whole numbers from `least` to `most`, separated by commas.
    Wholes,
    // An absolute path (a folder or a file).
    AbsolutePath,
    // A program and its arguments, separated by blanks, an argument with blanks in quotes
    // (splitArguments).
    Arguments,
};

// One key of the settings file, as the parser checks it and the documentation shows it.
struct SettingsKey {
    // The name; for a family of keys its prefix and a placeholder ("sane.OPTION").
    std::string_view name;
    Places places;
    ValueForm form;
    // What the value may be, and what the key does, in the documentation's words.
    std::string_view values;
    std::string_view meaning;
    // For Text values.
    std::size_t longest = 0;
    // For Choice values: the words the value may be, separated by "|".
    std::string_view choices = {};
    // For Whole and Wholes values.
    long long least = 0;
    long long most = 0;

    // The prefix of a family ("sane."); empty for a single key.
    std::string_view prefix() const;
    // Whether `value` is one of the choices.
    bool offers(std::string_view value) const;
};

// A kind of section, `[KIND NAME]`.
struct SectionKind {
    std::string_view kind;
    Place place;
    std::string_view meaning;
};

// Every key, in the order the documentation lists them.
std::span<const SettingsKey> settingsKeys();
std::span<const SectionKind> sectionKinds();

// The key `name` stands for (a family's member included); null when there is none.
const SettingsKey* findSettingsKey(std::string_view name);
const SectionKind* findSectionKind(std::string_view kind);

// How the documentation names a place: "top" (before the first section) or "[scanner NAME]".
std::string placeName(Place place);
// The places of `places`, named so and separated by commas: "[destination NAME], [button NAME]".
std::string placeNames(Places places);

}  // namespace norvane::server::settings
