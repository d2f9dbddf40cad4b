/*
 * Keeps an edit of a stored document's pages in the list widget alone until it is saved. An item
 * carries its page's index in the stored document and the quarter turns asked for, so the rows in
 * their order with these two values are the whole edit. `fill()` builds the items from
 * `document_`; the buttons, keys and drags change them and set `changed_`; `save()` turns the rows
 * into a page order for `document_` and fills the list again. `updateState()` then brings the
 * buttons and the summary in line with the selection and `changed_`. Closing goes through
 * `mayClose()`, which asks while `changed_` is set.
 */
#include "client/app/document_view.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QShortcut>
#include <QTransform>
#include <QVBoxLayout>

#include "client/app/page_thumbnails.h"

namespace norvane::client {

namespace {

// The page's index in the stored document, from 0. It stays with the item when the item moves,
// unlike the row.
constexpr int kSourceRole = Qt::UserRole;
// Quarter turns to the right since the last `fill()`, kept within 0 to 3.
constexpr int kTurnsRole = Qt::UserRole + 1;
// The thumbnail as it was loaded, without the turns, so that each redraw starts from the same
// picture.
constexpr int kPictureRole = Qt::UserRole + 2;

QPushButton* button(const char* name, QWidget* parent) {
    auto* made = new QPushButton(parent);
    made->setObjectName(name);
    // Push buttons in a dialog are auto-default unless told otherwise, and Return would then press
    // one of them.
    made->setAutoDefault(false);
    return made;
}

}  // namespace

DocumentView::DocumentView(QWidget* parent) : QDialog(parent) {
    setObjectName("frm_Document");
    lst_Pages = new QListWidget(this);
    lst_Pages->setObjectName("lst_Pages");
    lst_Pages->setViewMode(QListView::IconMode);
    lst_Pages->setFlow(QListView::LeftToRight);
    lst_Pages->setWrapping(true);
    lst_Pages->setResizeMode(QListView::Adjust);
    lst_Pages->setMovement(QListView::Snap);
    lst_Pages->setDragDropMode(QAbstractItemView::InternalMove);
    lst_Pages->setDefaultDropAction(Qt::MoveAction);
    lst_Pages->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Sizes follow the font's line height. With a line of 16 pixels an icon is 144 by 192, a cell
    // 176 by 240, and the list at least 736 by 272: four cells across and one down, with two lines
    // to spare each way.
    const int line = fontMetrics().height();
    lst_Pages->setIconSize(QSize(9 * line, 12 * line));
    lst_Pages->setGridSize(QSize(11 * line, 15 * line));
    lst_Pages->setSpacing(line / 2);
    lst_Pages->setMinimumSize(4 * 11 * line + 2 * line, 15 * line + 2 * line);

    lbl_Summary = new QLabel(this);
    lbl_Summary->setObjectName("lbl_Summary");
    btn_TurnLeft = button("btn_TurnLeft", this);
    btn_TurnRight = button("btn_TurnRight", this);
    btn_MoveLeft = button("btn_MoveLeft", this);
    btn_MoveRight = button("btn_MoveRight", this);
    btn_DeletePage = button("btn_DeletePage", this);
    btn_Save = button("btn_Save", this);
    btn_Close = button("btn_Close", this);
    btn_TurnLeft->setIcon(QIcon::fromTheme("object-rotate-left"));
    btn_TurnRight->setIcon(QIcon::fromTheme("object-rotate-right"));
    btn_MoveLeft->setIcon(QIcon::fromTheme("go-previous"));
    btn_MoveRight->setIcon(QIcon::fromTheme("go-next"));
    btn_DeletePage->setIcon(QIcon::fromTheme("edit-delete"));
    btn_Save->setIcon(QIcon::fromTheme("document-save"));

    auto* tools = new QHBoxLayout;
    for (QPushButton* tool :
         {btn_TurnLeft, btn_TurnRight, btn_MoveLeft, btn_MoveRight, btn_DeletePage}) {
        tools->addWidget(tool);
    }
    tools->addStretch();
    auto* ending = new QHBoxLayout;
    ending->addWidget(lbl_Summary, 1);
    ending->addWidget(btn_Save);
    ending->addWidget(btn_Close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(lst_Pages, 1);
    layout->addLayout(ending);

    connect(btn_TurnLeft, &QPushButton::clicked, this, &DocumentView::turnLeft);
    connect(btn_TurnRight, &QPushButton::clicked, this, &DocumentView::turnRight);
    connect(btn_MoveLeft, &QPushButton::clicked, this, &DocumentView::moveLeft);
    connect(btn_MoveRight, &QPushButton::clicked, this, &DocumentView::moveRight);
    connect(btn_DeletePage, &QPushButton::clicked, this, &DocumentView::deleteSelected);
    connect(btn_Save, &QPushButton::clicked, this, &DocumentView::save);
    connect(btn_Close, &QPushButton::clicked, this, &DocumentView::close);
    connect(lst_Pages, &QListWidget::itemSelectionChanged, this, &DocumentView::updateState);
    // A page dragged to another place is a move like the buttons'.
    connect(lst_Pages->model(), &QAbstractItemModel::rowsMoved, this, [this] {
        changed_ = true;
        updateState();
    });
    auto* remove = new QShortcut(QKeySequence::Delete, lst_Pages);
    connect(remove, &QShortcut::activated, this, &DocumentView::deleteSelected);
    auto* saving = new QShortcut(QKeySequence::Save, this);
    connect(saving, &QShortcut::activated, this, &DocumentView::save);
    auto* left = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    connect(left, &QShortcut::activated, this, &DocumentView::turnLeft);
    auto* right = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(right, &QShortcut::activated, this, &DocumentView::turnRight);
    // Comes last, since it sets the texts of the buttons made above and ends in `updateState()`,
    // which reads the list and writes the label.
    retranslate();
}

void DocumentView::retranslate() {
    btn_TurnLeft->setText(tr("Turn &left"));
    btn_TurnLeft->setToolTip(tr("Turn the selected pages a quarter to the left (Ctrl+L)"));
    btn_TurnRight->setText(tr("Turn &right"));
    btn_TurnRight->setToolTip(tr("Turn the selected pages a quarter to the right (Ctrl+R)"));
    btn_MoveLeft->setText(tr("Move &back"));
    btn_MoveLeft->setToolTip(
        tr("Move the selected pages one place back; pages can be dragged "
           "as well"));
    btn_MoveRight->setText(tr("Move &on"));
    btn_MoveRight->setToolTip(tr("Move the selected pages one place on"));
    btn_DeletePage->setText(tr("&Delete"));
    btn_DeletePage->setToolTip(tr("Leave the selected pages out of the document (Del)"));
    btn_Save->setText(tr("&Save"));
    btn_Save->setToolTip(
        tr("Write the pages back into the stored file, which is kept as it "
           "was until the new one is whole (Ctrl+S)"));
    btn_Close->setText(tr("&Close"));
    // The summary's text is put together there, so a change of language has to pass through it
    // too.
    updateState();
}

void DocumentView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        for (int row = 0; row < lst_Pages->count(); ++row) {
            // The number comes from the stored index, not the row, so a moved page keeps the name
            // it had before the language changed.
            lst_Pages->item(row)->setText(
                tr("Page %1").arg(lst_Pages->item(row)->data(kSourceRole).toInt() + 1));
        }
    }
    QDialog::changeEvent(event);
}

bool DocumentView::showDocument(const QStringList& files) {
    std::vector<std::filesystem::path> paths;
    for (const QString& file : files) {
        paths.emplace_back(QFile::encodeName(file).toStdString());
    }
    // Any error, the file system's too, is told here: none may leave a handler into Qt's frames
    // (handler_errors.h).
    try {
        document_ = std::make_unique<document::StoredDocument>(paths);
    } catch (const std::exception& error) {
        // When the constructor throws, the assignment never happens and the former document would
        // still be held. Without one, `files()` is empty and `save()` writes nothing.
        document_.reset();
        QMessageBox::warning(
            this, tr("Pages"),
            tr("The stored pages cannot be read: %1").arg(QString::fromLocal8Bit(error.what())));
        return false;
    }
    fill();
    show();
    raise();
    activateWindow();
    return true;
}

QStringList DocumentView::files() const {
    QStringList names;
    if (document_) {
        for (const auto& file : document_->files()) {
            names << QFile::decodeName(file.c_str());
        }
    }
    return names;
}

bool DocumentView::hasChanges() const {
    return changed_;
}

// Needs `document_` to be set. Drops whatever edit the list held: row n shows stored page n again,
// with no turns.
void DocumentView::fill() {
    lst_Pages->clear();
    changed_ = false;
    const auto& pages = document_->pages();
    for (std::size_t index = 0; index < pages.size(); ++index) {
        auto* item = new QListWidgetItem(tr("Page %1").arg(index + 1), lst_Pages);
        item->setData(kSourceRole, static_cast<int>(index));
        item->setData(kTurnsRole, 0);
        item->setData(kPictureRole, pageThumbnail(pages[index], lst_Pages->iconSize()));
        item->setFlags(item->flags() | Qt::ItemIsDragEnabled);
        // With dropping onto items off, a dragged page lands between pages, not on one.
        item->setFlags(item->flags() & ~Qt::ItemIsDropEnabled);
        showThumbnail(item);
    }
    // A single file is titled by its name, several by their count and the folder of the first,
    // such as "Pages of 3 files in /scans".
    const QFileInfo first(files().value(0));
    setWindowTitle(
        files().size() == 1
            ? tr("Pages of %1").arg(first.fileName())
            : tr("Pages of %1 files in %2").arg(files().size()).arg(first.absolutePath()));
    updateState();
}

void DocumentView::showThumbnail(QListWidgetItem* item) {
    QImage picture = item->data(kPictureRole).value<QImage>();
    const int turns = item->data(kTurnsRole).toInt();
    if (!picture.isNull() && turns != 0) {
        picture = picture.transformed(QTransform().rotate(90.0 * turns));
    }
    item->setIcon(picture.isNull() ? QIcon::fromTheme("image-missing")
                                   : QIcon(QPixmap::fromImage(picture)));
}

void DocumentView::turn(int quarterTurns) {
    for (QListWidgetItem* item : lst_Pages->selectedItems()) {
        // Adding 4 keeps the remainder from going negative: a left turn from 0 gives (0 - 1 + 4) %
        // 4 = 3, a right turn from 3 gives 8 % 4 = 0. Four turns the same way end at 0 but still
        // count as a change.
        item->setData(kTurnsRole, (item->data(kTurnsRole).toInt() + quarterTurns + 4) % 4);
        showThumbnail(item);
        changed_ = true;
    }
    updateState();
}

void DocumentView::turnLeft() {
    turn(-1);
}

void DocumentView::turnRight() {
    turn(1);
}

void DocumentView::deleteSelected() {
    const QList<QListWidgetItem*> selected = lst_Pages->selectedItems();
    // A document keeps at least one page: deleting the stored file is the desktop's business.
    if (selected.isEmpty() || selected.size() >= lst_Pages->count()) {
        return;
    }
    for (QListWidgetItem* item : selected) {
        // Deleting an item also takes it out of the list widget. The other items keep their stored
        // indices, so the gap tells `save()` which page is left out.
        delete item;
        changed_ = true;
    }
    updateState();
}

// Moves the selected pages one place, all or none: if the foremost (or, going on, the last) is
// already at the edge, nothing moves, so their spacing is kept.
void DocumentView::move(int step) {
    QList<int> rows;
    for (QListWidgetItem* item : lst_Pages->selectedItems()) {
        rows << lst_Pages->row(item);
    }
    // The selection comes in no promised row order, while the edge checks and the loop below rely
    // on one.
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty() || (step < 0 && rows.first() == 0) ||
        (step > 0 && rows.last() == lst_Pages->count() - 1)) {
        return;
    }
    // Going on, the last page must move first. In A B C D with B and C selected, C then B gives A
    // D B C; with B first, row 2 would hold B again and it would move twice.
    if (step > 0) {
        std::reverse(rows.begin(), rows.end());
    }
    for (const int row : rows) {
        QListWidgetItem* item = lst_Pages->takeItem(row);
        lst_Pages->insertItem(row + step, item);
        // An item taken out loses its selection; selecting it again lets the same button be
        // pressed repeatedly.
        item->setSelected(true);
    }
    // Taking and inserting does not raise `rowsMoved`, so the handler for drags does not set this
    // here.
    changed_ = true;
    updateState();
}

void DocumentView::moveLeft() {
    move(-1);
}

void DocumentView::moveRight() {
    move(1);
}

// With nothing to write it returns true, which `mayClose()` takes as leave to close.
bool DocumentView::save() {
    if (!document_ || !changed_) {
        return true;
    }
    // One entry per row, in the new order. With page 2 deleted and page 3 turned right and put
    // before page 1, it holds {2, 1}, {0, 0}.
    document::PageOrder order;
    for (int row = 0; row < lst_Pages->count(); ++row) {
        const QListWidgetItem* item = lst_Pages->item(row);
        order.push_back({item->data(kSourceRole).toInt(), item->data(kTurnsRole).toInt()});
    }
    try {
        document_->save(order);
    } catch (const std::exception& error) {
        // The list and `changed_` are left alone, so the edit is still there for another try.
        QMessageBox::warning(this, tr("Pages"),
                             tr("The pages could not be saved; the stored file is as it was: %1")
                                 .arg(QString::fromLocal8Bit(error.what())));
        return false;
    }
    // The stored indices and turns were relative to the document before the save; kept, they would
    // be applied a second time by the next one.
    fill();
    // Has to follow `fill()`, whose `updateState()` writes the page count here. The next call of
    // that replaces this text in turn.
    lbl_Summary->setText(tr("Saved"));
    emit documentSaved(files());
    return true;
}

// Disabling a button does not stop its shortcut, so the methods behind them check the selection or
// `changed_` for themselves.
void DocumentView::updateState() {
    const bool selected = !lst_Pages->selectedItems().isEmpty();
    for (QPushButton* tool : {btn_TurnLeft, btn_TurnRight, btn_MoveLeft, btn_MoveRight}) {
        tool->setEnabled(selected);
    }
    // The same limit as in `deleteSelected()`: with all of 3 pages selected the button is off,
    // with 2 it is on.
    btn_DeletePage->setEnabled(selected && lst_Pages->selectedItems().size() < lst_Pages->count());
    btn_Save->setEnabled(changed_);
    lbl_Summary->setText(changed_ ? tr("Pages: %1, not saved yet").arg(lst_Pages->count())
                                  : tr("Pages: %1").arg(lst_Pages->count()));
}

bool DocumentView::mayClose() {
    if (!changed_) {
        return true;
    }
    QMessageBox question(QMessageBox::Question, tr("Pages"), tr("Save the changed pages?"),
                         QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    question.setObjectName("SavePagesQuestion");
    switch (question.exec()) {
        case QMessageBox::Save:
            // A save that fails returns false, so the view stays open with the edit in it.
            return save();
        case QMessageBox::Discard:
            // Returns the list to the stored pages and clears `changed_`, so the dropped edit does
            // not come back, nor the question, when the view is used again.
            fill();
            return true;
        // Cancel, which Esc in the question box gives as well.
        default:
            return false;
    }
}

void DocumentView::closeEvent(QCloseEvent* event) {
    if (mayClose()) {
        event->accept();
    } else {
        event->ignore();
    }
}

// Esc arrives here and not in `closeEvent()`, so the question has to be asked here too.
void DocumentView::reject() {
    if (mayClose()) {
        QDialog::reject();
    }
}

}  // namespace norvane::client
