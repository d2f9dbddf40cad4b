#include "client/app/add_server_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "client/app/messages.h"
#include "client/app/named_control.h"

namespace norvane::client {

AddServerDialog::AddServerDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("frm_AddServer");
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    lbl_Prompt = namedControl<QLabel>("lbl_Prompt", this);
    lbl_Prompt->setWordWrap(true);
    // A fixed width for the wrapped prompt, from which the fixed height of the dialog follows.
    lbl_Prompt->setFixedWidth(lbl_Prompt->fontMetrics().averageCharWidth() * 48);
    edt_Server = namedControl<QLineEdit>("edt_Server", this);
    lbl_Prompt->setBuddy(edt_Server);
    addButton = namedControl<QPushButton>("Button1", this);
    addButton->setDefault(true);
    cancelButton = namedControl<QPushButton>("Button2", this);
    connect(addButton, &QPushButton::clicked, this, &AddServerDialog::addButtonClick);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);  // Esc does the same

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(addButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl_Prompt);
    layout->addSpacing(6);
    layout->addWidget(edt_Server);
    layout->addStretch();
    layout->addLayout(buttons);
    // A fixed size, so that window managers offer no resizing or maximising.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    retranslate();
}

void AddServerDialog::retranslate() {
    setWindowTitle(tr("Adding new server"));
    lbl_Prompt->setText(
        tr("Enter the name or the IP address of the computer on which the scan server runs, "
           "for example scanroom or 192.168.1.20."));
    addButton->setText(tr("Add"));
    cancelButton->setText(tr("Cancel"));
}

void AddServerDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
    QDialog::changeEvent(event);
}

void AddServerDialog::addButtonClick() {
    if (edt_Server->text().isEmpty()) {
        QMessageBox box(QMessageBox::NoIcon, add_server_dialog::message(add_server_dialog::kError),
                        add_server_dialog::message(add_server_dialog::kNoServerGiven),
                        QMessageBox::Ok, this);
        box.exec();
        // Back to the field the message is about, not to the button that was pressed.
        edt_Server->setFocus();
        return;
    }
    accept();
}

}  // namespace norvane::client
