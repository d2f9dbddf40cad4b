#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace norvane::client {

// Paces a flatbed document page by page: "Next" asks the server for one more page, "Finish"
// completes the document. It has no close box: only the scan job closes it. The scan job drives
// it through the methods below; the user's answers come out as signals.
class PagingDialog : public QDialog {
    Q_OBJECT
  public:
    explicit PagingDialog(QWidget* parent = nullptr);

    // The document begins: the dialog shows with both buttons off until the first question.
    // `timed`: a timer paces the pages, the dialog only counts them and blocks nothing.
    void showWaiting(bool timed);
    // The pages requested so far.
    void showPageCount(int pageCount);
    int pageCount() const { return pageCount_; }
    // The job waits for the user: "Finish" is on, "Next" only when the server confirmed the
    // last page.
    void askForNextPage(bool lastConfirmed);
    // The user answered: the buttons are off until the next question, except "Finish" after
    // "Next", which then calls the whole job off.
    void answered(bool nextPage);
    // The document ended: the dialog hides, ready for the next one.
    void finish(bool timed);

    // Escape would leave the scan job waiting for a dialog the user can no longer see.
    void reject() override {}

  signals:
    void nextClicked();
    void finishClicked();

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void retranslate();
    void showInstruction(bool scanning);

    // Pages requested for the current document; 0 at each show.
    int pageCount_ = 0;
    QFrame* pageFrame_;
    QLabel* pageCaption_;  // "Page number"
    QLabel* pageNumber_;   // the pages requested so far
    QLabel* instruction_;  // the pages scanned so far and what to do next
    int pagesScanned_ = 0;
    QPushButton* nextButton_;
    QPushButton* finishButton_;
};

}  // namespace norvane::client
