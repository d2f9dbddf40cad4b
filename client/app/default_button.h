#pragma once

#include <QObject>
#include <QPushButton>

namespace norvane::client {

// Gives a window that is no dialog a default button, as dialogs have: Return or Enter pressed in
// any control that does not use the key itself (edits, lists, check boxes) presses the button.
// The button's own `isDefault` only draws it as the default; pressing it is what this adds.
class DefaultButton : public QObject {
    Q_OBJECT
  public:
    DefaultButton(QPushButton* button, QWidget* window);

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPushButton* button_;
};

}  // namespace norvane::client
