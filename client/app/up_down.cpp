/*
 * Lets arrow buttons and keys step the number in a line edit. Clicks, and key presses caught by an
 * event filter on the edit, both end in stepBy(), which reads the edit, moves within the range and
 * writes the result back. The last position is remembered for when the edit holds no number.
 */
#include "client/app/up_down.h"

#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace norvane::client {

// Text that is no number counts as 0 here and is then brought into the range; the edit's own text
// is left as it is until the first step.
UpDown::UpDown(QLineEdit* buddy, int minimum, int maximum, int step, QWidget* parent)
    : QWidget(parent),
      buddy_(buddy),
      minimum_(minimum),
      maximum_(maximum),
      step_(step),
      position_(std::clamp(buddy->text().toInt(), minimum, maximum)),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)) {
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    up_->setAutoRepeat(true);
    down_->setAutoRepeat(true);
    up_->setFocusPolicy(Qt::NoFocus);
    down_->setFocusPolicy(Qt::NoFocus);

    const int half = buddy->sizeHint().height() / 2;
    for (QToolButton* button : {up_, down_}) {
        button->setFixedSize(half + 4, half);
        button->setIconSize({half / 2 + 2, half / 2 + 2});
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(up_);
    layout->addWidget(down_);

    connect(up_, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(down_, &QToolButton::clicked, this, [this] { stepBy(-1); });
    buddy->installEventFilter(this);
}

// Returning true keeps a handled key from the edit; everything else passes on to it.
bool UpDown::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    constexpr int kPageSteps = 10;
    switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
            stepBy(1);
            return true;
        case Qt::Key_Down:
            stepBy(-1);
            return true;
        case Qt::Key_PageUp:
            stepBy(kPageSteps);
            return true;
        case Qt::Key_PageDown:
            stepBy(-kPageSteps);
            return true;
        default:
            return false;
    }
}

void UpDown::stepBy(int steps) {
    // Step from what the edit holds now; text that is no number steps from the last position.
    bool isNumber = false;
    const int typed = buddy_->text().trimmed().toInt(&isNumber);
    // A typed number is brought into the range before the step as well as after: with a range of 1
    // to 100 and a step of 5, 500 stepped down once gives 95, and 98 stepped up once gives 100.
    const int from = isNumber ? std::clamp(typed, minimum_, maximum_) : position_;
    position_ = std::clamp(from + steps * step_, minimum_, maximum_);
    buddy_->setText(QString::number(position_));
}

}  // namespace norvane::client
