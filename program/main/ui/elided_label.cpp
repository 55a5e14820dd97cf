/*
 * Shortens the text only when it is painted; text() stays whole. shownText measures the room
 * inside frame and margin, paintEvent draws its result, and event compares that result with text()
 * to decide on a tooltip, so both follow the present width.
 */
#include "main/ui/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

namespace {
// Room for a few characters around the ellipsis; a wider text lays out at this much.
constexpr int kHintChars = 40;
}  // namespace

QSize ElidedLabel::sizeHint() const {
    QSize s = QLabel::sizeHint();
    // With an average character 8 pixels wide the cap is 320: a text of 900 asks for 320, one of
    // 100 keeps 100.
    s.setWidth(std::min(s.width(), fontMetrics().averageCharWidth() * kHintChars));
    return s;
}

QSize ElidedLabel::minimumSizeHint() const {
    QSize s = QLabel::minimumSizeHint();
    s.setWidth(std::min(s.width(), fontMetrics().horizontalAdvance(QStringLiteral("M…M"))));
    return s;
}

QString ElidedLabel::shownText() const {
    const int room = contentsRect().width() - 2 * margin();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(room, 0));
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawFrame(&p);
    const int m = margin();
    const QRect r = contentsRect().adjusted(m, m, -m, -m);
    style()->drawItemText(&p, r, QStyle::visualAlignment(layoutDirection(), alignment()), palette(), isEnabled(),
                          shownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent* e) {
    // A tooltip set by the owner wins and is left to QLabel.
    if (e->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* h = static_cast<QHelpEvent*>(e);
        if (shownText() != text()) QToolTip::showText(h->globalPos(), text(), this);
        else QToolTip::hideText();
        return true;
    }
    return QLabel::event(e);
}
