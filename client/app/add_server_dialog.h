#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace norvane::client {

// Asks for the name or address of a scan server. Reused between openings, so the edit keeps its
// last text.
class AddServerDialog : public QDialog {
    Q_OBJECT
  public:
    explicit AddServerDialog(QWidget* parent = nullptr);

    QLabel* lbl_Prompt;
    QLineEdit* edt_Server;
    QPushButton* addButton;
    QPushButton* cancelButton;

    // An empty name is refused with a message and the dialog stays open.
    void addButtonClick();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void retranslate();
};

}  // namespace norvane::client
