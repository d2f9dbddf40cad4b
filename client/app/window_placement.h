#pragma once

#include <QWidget>

namespace norvane::client {

// Places top-level windows by their frame (title bar and borders included), which is what a user
// sees as the window. Before a window is first mapped its own frame is not known yet; the frame
// of `frameModel`, a window of the same program already on the screen, stands in for it.

// The frame's top-left corner at the top-left corner of the screen's free area.
void placeAtScreenTopLeft(QWidget& window);

// The frame centred in the free area of the screen that shows `frameModel` (or the primary one).
void centreOnScreen(QWidget& window, const QWidget* frameModel);

}  // namespace norvane::client
