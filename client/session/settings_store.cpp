/*
 * Carries the window's settings between the user's store and the window. Loading pushes values one
 * by one into a SettingsTarget, reading dependent options only when the switch above them is on,
 * and notes the keys it could read. Saving takes that record back to decide whether an empty
 * folder is to be written. Numbers in text form, stored or typed, pass through the same strict
 * parser.
 */
#include "client/session/settings_store.h"

#include <QSettings>
#include <QVariant>
#include <limits>
#include <optional>

#include "client/core/whole_number.h"

namespace norvane::client {

namespace {

// QSettings cannot be copied; returning it works because the object is built directly in the
// caller's variable or member.
QSettings openStore() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Keldor Works", "Norvane");
}

std::optional<int> wholeNumber(const QString& text) {
    return parseWholeNumber(text.toStdString());
}

// A number is stored as a 32-bit integer; the text form of a settings file holds it in decimal.
std::optional<int> storedNumber(const QSettings& store, const char* key) {
    const QVariant value = store.value(key);
    // An absent key gives a value without a type and ends in the default branch, like a boolean or
    // a list.
    switch (value.typeId()) {
        case QMetaType::QString:
            return wholeNumber(value.toString());
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: {
            bool inRange = false;
            const qlonglong number = value.toLongLong(&inRange);
            // A wider stored integer is refused rather than cut down: 3000000000 does not fit an
            // int and gives nothing.
            if (inRange && number >= std::numeric_limits<int>::min() &&
                number <= std::numeric_limits<int>::max()) {
                return static_cast<int>(number);
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// The load's steps. Each value is applied when it is present and of its type; either way the
// load goes on with the next one.
class Loader {
  public:
    explicit Loader(SettingsTarget& target) : store_(openStore()), target_(target) {}

    void documentOptions() {
        // With "Multiple" off or unreadable, the options below are neither applied nor recorded as
        // loaded, whatever the store holds for them.
        if (!isOn("Multiple", [this] { target_.checkMultiple(); })) {
            return;
        }
        apply("SingleFile", [this](int v) { target_.selectOneFile(v != 0); });
        // ADF takes precedence over the timer: if both are stored as 1, "Timer", "Delay" and
        // "Quantity" are not even read. "Timer" gets its turn when "ADF" is 0, absent or
        // unreadable.
        if (isOn("ADF", [this] { target_.checkAdf(); })) {
            apply("Duplex", [this](int v) { target_.setDuplex(v != 0); });
            apply("SkipBlank", [this](int v) { target_.setSkipBlank(v != 0); });
        } else if (isOn("Timer", [this] { target_.checkUseTimer(); })) {
            apply("Delay", [this](int v) { target_.setDelay(v); });
            apply("Quantity", [this](int v) { target_.setQuantity(v); });
        }
    }

    void rest() {
        apply("Resolution", [this](int v) { target_.selectResolution(v); });
        apply("ColorMode", [this](int v) { target_.selectColorMode(v); });
        folder();
        apply("Format", [this](int v) { target_.selectFormat(v); });
        apply("Language", [this](int v) { target_.setLanguage(v); });
        apply("Compression", [this](int v) { target_.setCompression(v); });
        apply("TIFFCompression", [this](int v) { target_.selectTiffCompression(v); });
    }

    LoadedSettings loaded() const { return loaded_; }

  private:
    void folder() {
        const QVariant value = store_.value("Folder");
        // An empty string counts as present: it is applied and recorded, which later lets
        // SaveSettings write an empty folder again.
        if (value.typeId() == QMetaType::QString) {
            target_.setFolder(value.toString());
            loaded_.insert("Folder");
        }
    }

    template <typename Apply>
    void apply(const char* key, Apply apply) {
        if (const std::optional<int> value = storedNumber(store_, key)) {
            apply(*value);
            loaded_.insert(key);
        }
    }

    // Applies a switch that is stored as on; false when it is off or unreadable, which leaves the
    // control at its default (off).
    template <typename SwitchOn>
    bool isOn(const char* key, SwitchOn switchOn) {
        const std::optional<int> value = storedNumber(store_, key);
        if (!value) {
            return false;
        }
        // Recorded before the test for 0, so the record tells that the switch was readable, not
        // that it was on.
        loaded_.insert(key);
        if (*value == 0) {
            return false;
        }
        switchOn();
        return true;
    }

    QSettings store_;
    SettingsTarget& target_;
    LoadedSettings loaded_;
};

// Text that is no whole number leaves the stored value as it was: with 80 stored, typing "8x" or
// clearing the field keeps 80, while "+75" stores 75.
void writeTypedNumber(QSettings& store, const char* key, const QString& typed) {
    if (const std::optional<int> number = wholeNumber(typed)) {
        store.setValue(key, *number);
    }
}

}  // namespace

// The target must outlive the call only; the loader holds a reference to it and ends here.
LoadedSettings LoadSettings(SettingsTarget& target) {
    Loader loader(target);
    loader.documentOptions();
    loader.rest();
    return loader.loaded();
}

void SaveSettings(const WindowSettings& settings, const LoadedSettings& loaded) {
    QSettings store = openStore();
    // Switches are written as 0 or 1 because storedNumber accepts no booleans; in a text settings
    // file a boolean would become "true", which does not parse as a number. The dependent options
    // are saved even when "Multiple" is off, although the next load then passes over them.
    store.setValue("Multiple", int(settings.multiple));
    store.setValue("SingleFile", int(settings.singleFile));
    store.setValue("ADF", int(settings.adf));
    store.setValue("Duplex", int(settings.duplex));
    store.setValue("SkipBlank", int(settings.skipBlank));
    store.setValue("Timer", int(settings.timer));
    writeTypedNumber(store, "Delay", settings.delay);
    writeTypedNumber(store, "Quantity", settings.quantity);
    store.setValue("Resolution", settings.resolution);
    store.setValue("ColorMode", settings.colorMode);
    // An emptied folder field replaces a folder that was loaded. If none was loaded, an empty
    // field writes nothing, so the key is not created just by saving.
    if (!settings.folder.isEmpty() || loaded.contains("Folder")) {
        store.setValue("Folder", settings.folder);
    }
    store.setValue("Format", settings.format);
    store.setValue("Language", settings.language);
    writeTypedNumber(store, "Compression", settings.compression);
    store.setValue("TIFFCompression", settings.tiffCompression);
}

}  // namespace norvane::client
