#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace norvane::client {

// The about box: the maker, the program and the program file's version.
class AboutBox : public QDialog {
    Q_OBJECT
  public:
    explicit AboutBox(QWidget* parent = nullptr);

    QFrame* infoPanel;
    QLabel* ProgramIcon;
    QLabel* makerLabel;
    QLabel* productLabel;
    QLabel* versionLabel;
    QLabel* descriptionLabel;
    QPushButton* closeButton;

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void retranslate();
    void showVersion();
};

}  // namespace norvane::client
