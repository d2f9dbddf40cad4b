#pragma once

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <memory>

#include "client/document/stored_document.h"

namespace norvane::client {

// The pages a scan stored, as thumbnails: the user turns, deletes and moves them (the buttons,
// the keys, or dragging a page to its place) and saves the document back into the same file or
// files. Nothing changes on the disk before "Save", and a save that fails leaves the stored files
// as they were.
class DocumentView : public QDialog {
    Q_OBJECT
  public:
    explicit DocumentView(QWidget* parent = nullptr);

    // Shows the pages of what a scan stored; false (and a message) when they cannot be read.
    bool showDocument(const QStringList& files);
    // The files as they stand after the last save.
    QStringList files() const;
    bool hasChanges() const;

    // Each acts on the selected pages.
    void turnLeft();
    void turnRight();
    void deleteSelected();
    void moveLeft();
    void moveRight();
    // Writes the edit back; false (and a message) when it failed.
    bool save();

    QListWidget* lst_Pages;
    QLabel* lbl_Summary;
    QPushButton* btn_TurnLeft;
    QPushButton* btn_TurnRight;
    QPushButton* btn_MoveLeft;
    QPushButton* btn_MoveRight;
    QPushButton* btn_DeletePage;
    QPushButton* btn_Save;
    QPushButton* btn_Close;

  signals:
    // The stored files changed (a save): the first file of the list names the document.
    void documentSaved(const QStringList& files);

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    void retranslate();
    void fill();
    void turn(int quarterTurns);
    void move(int step);
    void showThumbnail(QListWidgetItem* item);
    void updateState();
    // Asks what to do with unsaved changes; false keeps the view open.
    bool mayClose();

    std::unique_ptr<document::StoredDocument> document_;
    bool changed_ = false;
};

}  // namespace norvane::client
