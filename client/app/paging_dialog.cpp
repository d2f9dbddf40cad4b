#include "client/app/paging_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "client/app/named_control.h"

namespace norvane::client {

PagingDialog::PagingDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("frm_Process");
    // A title only: no close, minimise or maximise box. A minimised modal dialog would leave the
    // main window blocked with nothing to see, and only the scan job closes the dialog.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    pageFrame_ = namedControl<QFrame>("Panel1", this);
    pageFrame_->setFrameStyle(QFrame::Box | QFrame::Plain);
    pageCaption_ = namedControl<QLabel>("Label1", pageFrame_);
    pageNumber_ = new QLabel(" ...", pageFrame_);
    pageNumber_->setObjectName("LabelInfo");
    pageNumber_->setMinimumWidth(pageNumber_->fontMetrics().horizontalAdvance("0000"));
    auto* panelLayout = new QHBoxLayout(pageFrame_);
    panelLayout->addWidget(pageCaption_);
    panelLayout->addWidget(pageNumber_);
    panelLayout->addStretch();

    nextButton_ = namedControl<QPushButton>("Button1", this);
    finishButton_ = namedControl<QPushButton>("Button2", this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(nextButton_);
    buttons->addStretch();
    buttons->addWidget(finishButton_);

    connect(nextButton_, &QPushButton::clicked, this, &PagingDialog::nextClicked);
    connect(finishButton_, &QPushButton::clicked, this, &PagingDialog::finishClicked);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pageFrame_);
    layout->addLayout(buttons);
    // A fixed size, so that window managers offer no maximising either.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    retranslate();
    setMinimumWidth(220);
}

void PagingDialog::retranslate() {
    setWindowTitle(tr("Scanning..."));
    // Wide enough for the caption beside the window manager's title-bar buttons, which some
    // window managers draw whatever the dialog asks for; the Russian caption is much longer.
    constexpr int kTitleBarButtons = 100;
    pageFrame_->setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + kTitleBarButtons);
    pageCaption_->setText(tr("Page number"));
    nextButton_->setText(tr("&Next"));
    // Ends the document and keeps every page scanned; the status bar's "Cancel" is the one that
    // discards.
    finishButton_->setText(tr("&Finish"));
    finishButton_->setToolTip(tr("End the document here and store the pages scanned"));
}

void PagingDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
    // Window managers that offer minimising on every titled window regardless of its flags would
    // hide the dialog while the main window stays blocked; it comes straight back instead.
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && isMinimized()) {
                showNormal();
            }
        });
    }
    QDialog::changeEvent(event);
}

void PagingDialog::showEvent(QShowEvent* event) {
    // The page number keeps the text the last document left until the first "Next".
    pageCount_ = 0;
    QDialog::showEvent(event);
}

void PagingDialog::showWaiting(bool timed) {
    nextButton_->setEnabled(false);
    finishButton_->setEnabled(false);
    setWindowModality(timed ? Qt::NonModal : Qt::ApplicationModal);
    show();
}

void PagingDialog::showPageCount(int pageCount) {
    pageCount_ = pageCount;
    pageNumber_->setText(QString::number(pageCount));
}

void PagingDialog::askForNextPage(bool lastConfirmed) {
    nextButton_->setEnabled(lastConfirmed);
    finishButton_->setEnabled(true);
}

void PagingDialog::answered(bool nextPage) {
    nextButton_->setEnabled(false);
    finishButton_->setEnabled(nextPage);
}

void PagingDialog::finish(bool timed) {
    nextButton_->setEnabled(true);
    finishButton_->setEnabled(true);
    pageCount_ = 0;
    pageNumber_->setText(timed ? "..." : " ");
    hide();
}

}  // namespace norvane::client
