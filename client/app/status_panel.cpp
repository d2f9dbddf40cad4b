#include "client/app/status_panel.h"

#include <QPainter>

namespace norvane::client {

namespace {
constexpr int kTextIndent = 2;
constexpr int kPreferredWidth = 420;
}  // namespace

StatusPanel::StatusPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("StatusPanel");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatusPanel::setStatus(const QString& text, bool isError) {
    text_ = text;
    isError_ = isError;
    // The panel cuts a long text at its edge; the whole of it is a hover away.
    setToolTip(text);
    repaint();
}

QSize StatusPanel::sizeHint() const {
    return {kPreferredWidth, fontMetrics().height()};
}

QSize StatusPanel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void StatusPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(isError_ ? kErrorColor : kNormalColor);
    // A long text is cut at the panel's right edge rather than wrapped.
    painter.drawText(rect().adjusted(kTextIndent, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text_);
}

}  // namespace norvane::client
