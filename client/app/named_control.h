#pragma once

#include <QWidget>

namespace norvane::client {

// A new control of type `Control` in `parent`, under the object name by which the window's tests
// and its saved settings find it.
template <class Control>
Control* namedControl(const char* name, QWidget* parent) {
    auto* control = new Control(parent);
    control->setObjectName(name);
    return control;
}

}  // namespace norvane::client
