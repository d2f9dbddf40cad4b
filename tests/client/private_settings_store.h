#pragma once

#include <QSettings>
#include <QTemporaryDir>

// The client's settings store in a folder of the test's own, so that no test reads or writes the
// user's settings. QSettings fixes its folders at its first use in a process: create this before
// anything opens a QSettings, and keep it for the whole test program.
class PrivateSettingsStore {
  public:
    PrivateSettingsStore() { qputenv("XDG_CONFIG_HOME", folder_.path().toLocal8Bit()); }

    QString filePath() const { return folder_.filePath("Keldor Works/Norvane.conf"); }

    static void clear() {
        QSettings store("Keldor Works", "Norvane");
        store.clear();
        store.sync();
    }

  private:
    QTemporaryDir folder_;
};
