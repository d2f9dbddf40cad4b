#pragma once

#include <QSet>
#include <QString>

namespace norvane::client {

// What loading the stored settings does to the main window, one call per stored value, in the
// load's order. Each call sets its control and, where the control has an option rule, runs the
// rule even when the control already stood so.
class SettingsTarget {
  public:
    virtual ~SettingsTarget() = default;

    virtual void checkMultiple() = 0;
    virtual void selectOneFile(bool oneFile) = 0;  // false selects "one file for each image"
    virtual void checkAdf() = 0;
    virtual void setDuplex(bool checked) = 0;
    virtual void setSkipBlank(bool checked) = 0;
    virtual void checkUseTimer() = 0;
    virtual void setDelay(int seconds) = 0;
    virtual void setQuantity(int quantity) = 0;
    virtual void selectResolution(int entry) = 0;  // entries outside the list select none
    virtual void selectColorMode(int entry) = 0;
    virtual void setFolder(const QString& folder) = 0;
    virtual void selectFormat(int entry) = 0;
    virtual void setLanguage(int number) = 0;
    virtual void setCompression(int quality) = 0;
    virtual void selectTiffCompression(int entry) = 0;
};

// The option values of the main window as the save at close takes them. The three edits are
// taken as typed; the save converts them.
struct WindowSettings {
    bool multiple = false;
    bool singleFile = false;
    bool adf = false;
    bool duplex = false;
    bool skipBlank = false;
    bool timer = false;
    QString delay;
    QString quantity;
    int resolution = -1;
    int colorMode = -1;
    QString folder;
    int format = -1;
    int language = 1;
    QString compression;
    int tiffCompression = -1;
};

// The keys whose stored values the load applied to the window.
using LoadedSettings = QSet<QString>;

// The client's option values in its settings store ("Keldor Works"/"Norvane"; the server
// entries beside them belong to the server list). The load applies the values in order, each on
// its own: a value that is absent or not of its type keeps the window's default and the rest still
// load, so a settings file written by hand, by a script or by an older version loses nothing it
// holds. The feeder and timer values are read only when the values before them (or, where those
// are absent, the window's defaults) say the window uses them.
LoadedSettings LoadSettings(SettingsTarget& target);

// Writes every option value, each on its own. An edit that holds no whole number is not written,
// so its stored value stays; an empty folder is not written over a stored one that the load did
// not apply, since the window never showed it.
void SaveSettings(const WindowSettings& settings, const LoadedSettings& loaded);

}  // namespace norvane::client
