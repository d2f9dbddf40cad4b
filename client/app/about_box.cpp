/*
 * Lays out a fixed-size dialog with a white panel of program details above a Close button. The
 * constructor creates the widgets once and leaves the translatable texts to retranslate, which a
 * LanguageChange event runs again. The version label holds only a placeholder until showEvent,
 * which fills it, settles the layout and centres the window, in that order, before the base class
 * handles the event.
 */
#include "client/app/about_box.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QPalette>
#include <QVBoxLayout>

#include "client/app/messages.h"
#include "client/app/named_control.h"
#include "client/app/window_placement.h"
#include "common/file_version.h"

namespace norvane::client {

namespace {
constexpr int kIconSize = 64;
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("frm_About");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    infoPanel = namedControl<QFrame>("Panel1", this);
    infoPanel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // A plain frame does not paint its own background, so without this the white set below would
    // not appear.
    infoPanel->setAutoFillBackground(true);
    QPalette white = infoPanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    // Set together with the white background, so that a dark desktop theme does not leave light
    // text on it; the labels inherit this palette.
    white.setColor(QPalette::WindowText, Qt::black);
    infoPanel->setPalette(white);

    ProgramIcon = namedControl<QLabel>("ProgramIcon", infoPanel);
    ProgramIcon->setPixmap(QApplication::windowIcon().pixmap(kIconSize, kIconSize));
    ProgramIcon->setFixedSize(kIconSize, kIconSize);
    // An icon may supply a smaller pixmap than the one asked for; scaling still fills the 64 x 64
    // label.
    ProgramIcon->setScaledContents(true);

    makerLabel = new QLabel("Keldor Works", infoPanel);
    makerLabel->setObjectName("Label1");
    productLabel = new QLabel("Norvane", infoPanel);
    productLabel->setObjectName("Label2");
    QFont large = productLabel->font();
    large.setBold(true);
    // Relative to the user's font: 10 pt becomes 14 pt.
    large.setPointSizeF(large.pointSizeF() * 1.4);
    productLabel->setFont(large);
    versionLabel = new QLabel("V. ", infoPanel);
    versionLabel->setObjectName("Label5");
    versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    descriptionLabel = namedControl<QLabel>("Label4", infoPanel);
    descriptionLabel->setWordWrap(true);

    closeButton = namedControl<QPushButton>("Button1", this);
    closeButton->setDefault(true);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* panelLayout = new QGridLayout(infoPanel);
    panelLayout->setContentsMargins(12, 12, 12, 12);
    panelLayout->setHorizontalSpacing(16);
    panelLayout->addWidget(ProgramIcon, 0, 0, 3, 1, Qt::AlignTop);
    panelLayout->addWidget(makerLabel, 0, 1);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(productLabel);
    nameRow->addSpacing(8);
    nameRow->addWidget(versionLabel, 0, Qt::AlignBottom);
    nameRow->addStretch();
    panelLayout->addLayout(nameRow, 1, 1);
    // Row 2 holds nothing but the lower end of the icon: it takes up spare height and keeps the
    // description in row 3 apart from the name.
    panelLayout->setRowStretch(2, 1);
    panelLayout->addWidget(descriptionLabel, 3, 0, 1, 2);
    panelLayout->setRowMinimumHeight(2, 24);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(infoPanel);
    layout->addWidget(closeButton, 0, Qt::AlignHCenter);
    // A fixed size, so that window managers offer no resizing or maximising.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    infoPanel->setMinimumWidth(300);

    retranslate();
}

void AboutBox::retranslate() {
    setWindowTitle(tr("About Norvane"));
    descriptionLabel->setText(tr("Client-server application to scan via network"));
    closeButton->setText(tr("Close"));
}

void AboutBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
    QDialog::changeEvent(event);
}

void AboutBox::showEvent(QShowEvent* event) {
    showVersion();
    // A new version text can change the width. Activating the layout applies the resulting size
    // now, so that the centring works with the final one.
    layout()->activate();
    // The size is final here and the window not yet mapped: placed now, it appears in place.
    centreOnScreen(*this, parentWidget());
    QDialog::showEvent(event);
}

void AboutBox::showVersion() {
    // Read at each show: the prefix follows the active language, the version the program file.
    const std::string version = ReadFileVersion(currentExecutablePath());
    // Replaces the constructor's placeholder; an empty version leaves the prefix alone.
    versionLabel->setText(about_box::message(about_box::kVersionPrefix) +
                          QString::fromStdString(version));
}

}  // namespace norvane::client
