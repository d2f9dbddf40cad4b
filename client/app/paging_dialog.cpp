#include "client/app/paging_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace norvane::client {

Tfrm_Process::Tfrm_Process(QWidget* parent) : QDialog(parent) {
    setObjectName("frm_Process");
    // A title only: no close, minimise or maximise box. A minimised modal dialog would leave the
    // main window blocked with nothing to see, and only the scan job closes the dialog.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    pageFrame = new QFrame(this);
    pageFrame->setObjectName("Panel1");
    pageFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
    pageCaption = new QLabel(pageFrame);
    pageCaption->setObjectName("Label1");
    pageNumber = new QLabel(" ...", pageFrame);
    pageNumber->setObjectName("LabelInfo");
    pageNumber->setMinimumWidth(pageNumber->fontMetrics().horizontalAdvance("0000"));
    auto* panelLayout = new QHBoxLayout(pageFrame);
    panelLayout->addWidget(pageCaption);
    panelLayout->addWidget(pageNumber);
    panelLayout->addStretch();

    nextButton = new QPushButton(this);
    nextButton->setObjectName("Button1");
    cancelButton = new QPushButton(this);
    cancelButton->setObjectName("Button2");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(nextButton);
    buttons->addStretch();
    buttons->addWidget(cancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pageFrame);
    layout->addLayout(buttons);
    // A fixed size, so that window managers offer no maximising either.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    retranslate();
    setMinimumWidth(220);
}

void Tfrm_Process::retranslate() {
    setWindowTitle(tr("Scanning..."));
    // Wide enough for the caption beside the window manager's title-bar buttons, which some
    // window managers draw whatever the dialog asks for; the Russian caption is much longer.
    constexpr int kTitleBarButtons = 100;
    pageFrame->setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + kTitleBarButtons);
    pageCaption->setText(tr("Page number"));
    nextButton->setText(tr("&Next"));
    // Ends the document and keeps every page scanned; the status bar's "Cancel" is the one that
    // discards.
    cancelButton->setText(tr("&Finish"));
    cancelButton->setToolTip(tr("End the document here and store the pages scanned"));
}

void Tfrm_Process::changeEvent(QEvent* event) {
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

void Tfrm_Process::showEvent(QShowEvent* event) {
    // The page number keeps the text the last document left until the first "Next".
    PageCount = 0;
    QDialog::showEvent(event);
}

}  // namespace norvane::client
