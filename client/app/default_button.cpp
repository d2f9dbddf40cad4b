#include "client/app/default_button.h"

#include <QKeyEvent>

namespace norvane::client {

DefaultButton::DefaultButton(QPushButton* button, QWidget* window)
    : QObject(window), button_(button) {
    button->setDefault(true);
    // Keys that a control leaves unused travel up to the window, where this filter sees them.
    window->installEventFilter(this);
}

bool DefaultButton::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // With Ctrl, Alt or Shift the key is some shortcut's, not the default button's.
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    if (button_->isEnabled() && button_->isVisible()) {
        button_->click();
    }
    return true;
}

}  // namespace norvane::client
