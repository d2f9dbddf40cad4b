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

    instruction_ = namedControl<QLabel>("lbl_Instruction", this);
    instruction_->setWordWrap(true);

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
    layout->addWidget(instruction_);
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
    instruction_->setMinimumWidth(pageFrame_->minimumWidth());
    showInstruction(!nextButton_->isEnabled() && !finishButton_->isEnabled());
}

void PagingDialog::showInstruction(bool scanning) {
    if (scanning) {
        instruction_->setText(
            pagesScanned_ == 0
                ? tr("Scanning the page on the glass...")
                : tr("Pages scanned: %1. Scanning the next page...").arg(pagesScanned_));
        return;
    }
    instruction_->setText(
        pagesScanned_ == 0
            ? tr("Lay the first page on the glass and press Next.")
            : tr("Pages scanned: %1. Lay the next page on the glass and press Next, or press "
                 "Finish to store the document.")
                  .arg(pagesScanned_));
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
    pagesScanned_ = 0;
    showInstruction(true);
    setWindowModality(timed ? Qt::NonModal : Qt::ApplicationModal);
    show();
}

void PagingDialog::showPageCount(int pageCount) {
    pageCount_ = pageCount;
    pageNumber_->setText(QString::number(pageCount));
}

void PagingDialog::askForNextPage(bool lastConfirmed) {
    if (pageCount_ > 0 && lastConfirmed) {
        ++pagesScanned_;
    }
    nextButton_->setEnabled(lastConfirmed);
    finishButton_->setEnabled(true);
    showInstruction(false);
}

void PagingDialog::answered(bool nextPage) {
    nextButton_->setEnabled(false);
    finishButton_->setEnabled(nextPage);
    showInstruction(nextPage);
}

void PagingDialog::finish(bool timed) {
    nextButton_->setEnabled(true);
    finishButton_->setEnabled(true);
    pageCount_ = 0;
    pageNumber_->setText(timed ? "..." : " ");
    hide();
}

}  // namespace norvane::client
