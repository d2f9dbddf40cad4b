#pragma once

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

namespace norvane::client {

// Arrow buttons attached to an edit. The edit stays a plain text field (a scan or the settings
// save read its text, which may hold anything the user typed); the arrows step the whole number
// it holds within a range. They are not governed by the option rules and stay usable when the
// edit is disabled. In the edit, Up and Down step as the arrows do, Page Up and Page Down by ten
// steps, as in any spin box.
class UpDown : public QWidget {
    Q_OBJECT
  public:
    UpDown(QLineEdit* buddy, int minimum, int maximum, int step, QWidget* parent = nullptr);

    void stepBy(int steps);

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit* buddy_;
    int minimum_;
    int maximum_;
    int step_;
    int position_;
    QToolButton* up_;
    QToolButton* down_;
};

}  // namespace norvane::client
