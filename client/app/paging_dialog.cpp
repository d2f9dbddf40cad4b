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

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label1 = new QLabel(Panel1);
    Label1->setObjectName("Label1");
    LabelInfo = new QLabel(" ...", Panel1);
    LabelInfo->setObjectName("LabelInfo");
    LabelInfo->setMinimumWidth(LabelInfo->fontMetrics().horizontalAdvance("0000"));
    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->addWidget(Label1);
    panelLayout->addWidget(LabelInfo);
    panelLayout->addStretch();

    Button1 = new QPushButton(this);
    Button1->setObjectName("Button1");
    Button2 = new QPushButton(this);
    Button2->setObjectName("Button2");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addStretch();
    buttons->addWidget(Button2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Panel1);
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
    Panel1->setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + kTitleBarButtons);
    Label1->setText(tr("Page number"));
    Button1->setText(tr("Next"));
    Button2->setText(tr("Cancel"));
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
    // LabelInfo keeps the text the last document left until the first "Next".
    PageCount = 0;
    QDialog::showEvent(event);
}

}  // namespace norvane::client
