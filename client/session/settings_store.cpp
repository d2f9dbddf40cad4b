#include "client/session/settings_store.h"

#include <QSettings>
#include <QVariant>
#include <limits>
#include <optional>

#include "client/core/whole_number.h"

namespace norvane::client {

namespace {

QSettings openStore() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Keldor Works", "Norvane");
}

std::optional<int> wholeNumber(const QString& text) {
    return parseWholeNumber(text.toStdString());
}

// A number is stored as a 32-bit integer; the text form of a settings file holds it in decimal.
std::optional<int> storedNumber(const QSettings& store, const char* key) {
    const QVariant value = store.value(key);
    switch (value.typeId()) {
        case QMetaType::QString:
            return wholeNumber(value.toString());
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: {
            bool inRange = false;
            const qlonglong number = value.toLongLong(&inRange);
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

// The load's steps, each false when its value ended the load.
class Loader {
  public:
    explicit Loader(SettingsTarget& target) : store_(openStore()), target_(target) {}

    bool documentOptions() {
        const std::optional<int> multiple = storedNumber(store_, "Multiple");
        if (!multiple) {
            return false;
        }
        if (*multiple == 0) {
            return true;
        }
        target_.checkMultiple();
        const std::optional<int> singleFile = storedNumber(store_, "SingleFile");
        if (!singleFile) {
            return false;
        }
        target_.selectOneFile(*singleFile != 0);
        const std::optional<int> adf = storedNumber(store_, "ADF");
        if (!adf) {
            return false;
        }
        return *adf != 0 ? feederOptions() : timerOptions();
    }

    bool feederOptions() {
        target_.checkAdf();
        return apply("Duplex", [this](int v) { target_.setDuplex(v != 0); }) &&
               apply("SkipBlank", [this](int v) { target_.setSkipBlank(v != 0); });
    }

    bool timerOptions() {
        const std::optional<int> timer = storedNumber(store_, "Timer");
        if (!timer) {
            return false;
        }
        if (*timer == 0) {
            return true;
        }
        target_.checkUseTimer();
        return apply("Delay", [this](int v) { target_.setDelay(v); }) &&
               apply("Quantity", [this](int v) { target_.setQuantity(v); });
    }

    bool folder() {
        const QVariant value = store_.value("Folder");
        if (!value.isValid()) {
            target_.setFolder(QString());
            return true;
        }
        if (value.typeId() != QMetaType::QString) {
            return false;
        }
        target_.setFolder(value.toString());
        return true;
    }

    bool rest() {
        return apply("Resolution", [this](int v) { target_.selectResolution(v); }) &&
               apply("ColorMode", [this](int v) { target_.selectColorMode(v); }) && folder() &&
               apply("Format", [this](int v) { target_.selectFormat(v); }) &&
               apply("Language", [this](int v) { target_.setLanguage(v); }) &&
               apply("Compression", [this](int v) { target_.setCompression(v); }) &&
               apply("TIFFCompression", [this](int v) { target_.selectTiffCompression(v); });
    }

  private:
    template <typename Apply>
    bool apply(const char* key, Apply apply) {
        const std::optional<int> value = storedNumber(store_, key);
        if (value) {
            apply(*value);
        }
        return value.has_value();
    }

    QSettings store_;
    SettingsTarget& target_;
};

bool writeTypedNumber(QSettings& store, const char* key, const QString& typed) {
    const std::optional<int> number = wholeNumber(typed);
    if (number) {
        store.setValue(key, *number);
    }
    return number.has_value();
}

}  // namespace

void LoadSettings(SettingsTarget& target) {
    Loader loader(target);
    if (loader.documentOptions()) {
        loader.rest();
    }
}

void SaveSettings(const WindowSettings& settings) {
    QSettings store = openStore();
    store.setValue("Multiple", int(settings.multiple));
    store.setValue("SingleFile", int(settings.singleFile));
    store.setValue("ADF", int(settings.adf));
    store.setValue("Duplex", int(settings.duplex));
    store.setValue("SkipBlank", int(settings.skipBlank));
    store.setValue("Timer", int(settings.timer));
    if (!writeTypedNumber(store, "Delay", settings.delay) ||
        !writeTypedNumber(store, "Quantity", settings.quantity)) {
        return;
    }
    store.setValue("Resolution", settings.resolution);
    store.setValue("ColorMode", settings.colorMode);
    store.setValue("Folder", settings.folder);
    store.setValue("Format", settings.format);
    store.setValue("Language", settings.language);
    if (!writeTypedNumber(store, "Compression", settings.compression)) {
        return;
    }
    store.setValue("TIFFCompression", settings.tiffCompression);
}

}  // namespace norvane::client
