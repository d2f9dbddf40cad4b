#pragma once

#include <QDialog>
#include <QTextBrowser>

namespace norvane::client {

// The help page in a window of the program's own, so that F1 works without a web browser and
// opens at once; links to other sites still go to the desktop's browser.
class HelpWindow : public QDialog {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the page at `path` (its images and links resolve beside it) and brings the window up.
    void showPage(const QString& path);

    QTextBrowser* browser() const { return browser_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void retranslate();

    QTextBrowser* browser_;
};

}  // namespace norvane::client
