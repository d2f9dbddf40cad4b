/*
 * Shows a local help page in a text browser, or a message in its place if the file is missing. A
 * language change renews only the title; the page itself changes at the next showPage.
 */
#include "client/app/help_window.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFileInfo>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "client/app/named_control.h"

namespace norvane::client {

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("HelpWindow");
    // A window of its own beside the main window, with its own place in the task bar.
    setWindowFlags(Qt::Window);
    browser_ = namedControl<QTextBrowser>("HelpBrowser", this);
    browser_->setOpenExternalLinks(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role in a button box, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser_);
    layout->addWidget(buttons);
    const int line = fontMetrics().height();
    // Measured in text lines to follow the font: a 16 px line gives 640 x 512.
    resize(40 * line, 32 * line);
    retranslate();
}

void HelpWindow::showPage(const QString& path) {
    if (QFileInfo(path).isFile()) {
        browser_->setSource(QUrl::fromLocalFile(path));
    } else {
        browser_->setHtml("<p>" + tr("The help page %1 is missing.").arg(path.toHtmlEscaped()) +
                          "</p>");
    }
    show();
    // show() does nothing for a window already open behind others; these two calls bring it
    // forward.
    raise();
    activateWindow();
}

void HelpWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
    QDialog::changeEvent(event);
}

void HelpWindow::retranslate() {
    setWindowTitle(tr("Norvane Client Help"));
}

}  // namespace norvane::client
