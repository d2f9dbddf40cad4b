#pragma once

#include <QLabel>
#include <QPushButton>

#include "client/app/paging_dialog.h"

// The paging dialog's widgets, found by their object names as a user's tools would find them.
namespace norvane::client::paging_parts {

inline QPushButton* nextButton(PagingDialog* dialog) {
    return dialog->findChild<QPushButton*>("Button1");
}

inline QPushButton* finishButton(PagingDialog* dialog) {
    return dialog->findChild<QPushButton*>("Button2");
}

inline QLabel* pageCaption(PagingDialog* dialog) {
    return dialog->findChild<QLabel*>("Label1");
}

inline QLabel* pageNumber(PagingDialog* dialog) {
    return dialog->findChild<QLabel*>("LabelInfo");
}

}  // namespace norvane::client::paging_parts
