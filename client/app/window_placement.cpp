#include "client/app/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace norvane::client {

namespace {

QScreen* screenOf(const QWidget* window) {
    QScreen* screen = window != nullptr ? window->screen() : nullptr;
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

// The frame a window had when it was last on the screen; none before it was first mapped.
QMargins frameMarginsOf(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle != nullptr ? handle->frameMargins() : QMargins();
}

void moveClientArea(QWidget& window, QPoint frameTopLeft, QMargins frame) {
    window.setGeometry(QRect(frameTopLeft + QPoint(frame.left(), frame.top()), window.size()));
}

// Puts the frame where it was meant to be once the window is on the screen and its frame is
// known, in case the frame that stood in for it before was not quite the same.
class FrameAnchor : public QObject {
  public:
    FrameAnchor(QWidget& window, QPoint frameTopLeft)
        : QObject(&window), window_(window), frameTopLeft_(frameTopLeft) {
        window.windowHandle()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && window_.windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            if (window_.windowHandle()->framePosition() != frameTopLeft_) {
                moveClientArea(window_, frameTopLeft_, frameMarginsOf(window_));
            }
            deleteLater();
        }
        return false;
    }

  private:
    QWidget& window_;
    QPoint frameTopLeft_;
};

// `frame`: the frame the window manager is expected to draw around the window.
void placeFrameAt(QWidget& window, QPoint frameTopLeft, QMargins frame) {
    window.winId();
    moveClientArea(window, frameTopLeft, frame);
    if (!window.windowHandle()->isExposed()) {
        new FrameAnchor(window, frameTopLeft);
    }
}

}  // namespace

void placeAtScreenTopLeft(QWidget& window) {
    placeFrameAt(window, screenOf(&window)->availableGeometry().topLeft(), frameMarginsOf(window));
}

void centreOnScreen(QWidget& window, const QWidget* frameModel) {
    QMargins frame = frameMarginsOf(window);
    if (frame.isNull() && frameModel != nullptr) {
        frame = frameMarginsOf(*frameModel);
    }
    const QSize size = window.size().grownBy(frame);
    const QRect area = screenOf(frameModel)->availableGeometry();
    placeFrameAt(window,
                 area.topLeft() +
                     QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2),
                 frame);
}

}  // namespace norvane::client
