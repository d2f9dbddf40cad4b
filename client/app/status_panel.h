#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace norvane::client {

// The first panel of the main window's status bar: one line of text from the left edge, green for
// progress and red for failures, drawn by the program.
class StatusPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr QColor kNormalColor{0, 128, 0};
    static constexpr QColor kErrorColor{255, 0, 0};

    explicit StatusPanel(QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    bool isError() const { return isError_; }

    // Repaints the whole panel at once, so that no part of an earlier, longer text remains and
    // the text is visible before a blocking call that may follow.
    void setStatus(const QString& text, bool isError);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    bool isError_ = false;
};

}  // namespace norvane::client
