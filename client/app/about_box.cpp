#include "client/app/about_box.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QPalette>
#include <QVBoxLayout>

#include "client/app/messages.h"
#include "client/app/window_placement.h"
#include "common/file_version.h"

namespace norvane::client {

namespace {
constexpr int kIconSize = 64;
}

Tfrm_About::Tfrm_About(QWidget* parent) : QDialog(parent) {
    setObjectName("frm_About");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    Panel1->setPalette(white);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName("ProgramIcon");
    ProgramIcon->setPixmap(QApplication::windowIcon().pixmap(kIconSize, kIconSize));
    ProgramIcon->setFixedSize(kIconSize, kIconSize);
    ProgramIcon->setScaledContents(true);

    Label1 = new QLabel("Keldor Works", Panel1);
    Label1->setObjectName("Label1");
    Label2 = new QLabel("Norvane", Panel1);
    Label2->setObjectName("Label2");
    QFont large = Label2->font();
    large.setBold(true);
    large.setPointSizeF(large.pointSizeF() * 1.4);
    Label2->setFont(large);
    Label5 = new QLabel("V. ", Panel1);
    Label5->setObjectName("Label5");
    Label5->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label4 = new QLabel(Panel1);
    Label4->setObjectName("Label4");
    Label4->setWordWrap(true);

    Button1 = new QPushButton(this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    auto* panelLayout = new QGridLayout(Panel1);
    panelLayout->setContentsMargins(12, 12, 12, 12);
    panelLayout->setHorizontalSpacing(16);
    panelLayout->addWidget(ProgramIcon, 0, 0, 3, 1, Qt::AlignTop);
    panelLayout->addWidget(Label1, 0, 1);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(Label2);
    nameRow->addSpacing(8);
    nameRow->addWidget(Label5, 0, Qt::AlignBottom);
    nameRow->addStretch();
    panelLayout->addLayout(nameRow, 1, 1);
    panelLayout->setRowStretch(2, 1);
    panelLayout->addWidget(Label4, 3, 0, 1, 2);
    panelLayout->setRowMinimumHeight(2, 24);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Panel1);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    // A fixed size, so that window managers offer no resizing or maximising.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Panel1->setMinimumWidth(300);

    retranslate();
}

void Tfrm_About::retranslate() {
    setWindowTitle(tr("About Norvane"));
    Label4->setText(tr("Client-server application to scan via network"));
    Button1->setText(tr("Close"));
}

void Tfrm_About::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
    QDialog::changeEvent(event);
}

void Tfrm_About::showEvent(QShowEvent* event) {
    FormShow();
    layout()->activate();
    // The size is final here and the window not yet mapped: placed now, it appears in place.
    centreOnScreen(*this, parentWidget());
    QDialog::showEvent(event);
}

void Tfrm_About::FormShow() {
    // Read at each show: the prefix follows the active language, the version the program file.
    const std::string version = ReadFileVersion(currentExecutablePath());
    Label5->setText(about_box::message(about_box::IDS_0) + QString::fromStdString(version));
}

}  // namespace norvane::client
