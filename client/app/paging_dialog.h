#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace norvane::client {

// Paces a flatbed document page by page: "Next" asks the server for one more page, "Finish"
// completes the document. It has no close box: only the scan job closes it.
class Tfrm_Process : public QDialog {
    Q_OBJECT
  public:
    explicit Tfrm_Process(QWidget* parent = nullptr);

    // Pages requested for the current document; 0 at each show.
    int PageCount = 0;

    QFrame* pageFrame;
    QLabel* pageCaption;  // "Page number"
    QLabel* pageNumber;   // the pages requested so far
    QPushButton* nextButton;
    QPushButton* cancelButton;

    // Escape would leave the scan job waiting for a dialog the user can no longer see.
    void reject() override {}

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void retranslate();
};

}  // namespace norvane::client
