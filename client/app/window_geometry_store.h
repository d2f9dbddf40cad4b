#pragma once

#include <QWidget>

namespace norvane::client {

// The main window's size and place between runs, kept as the one value "WindowGeometry" beside
// the other settings: a store without it, or with a value that no longer fits a screen, leaves
// the window where the program places it by default.
void saveWindowGeometry(const QWidget& window);
// Returns whether a stored size and place were applied.
bool restoreWindowGeometry(QWidget& window);

}  // namespace norvane::client
