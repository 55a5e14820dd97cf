// A one-line label that shows as much of its text as fits, cutting out the middle
// (the end of a path names the file), with the whole text as its tooltip. Its size
// hints ignore the length of the text, so a long path never widens the window.
#pragma once
#include <QLabel>

class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // What is painted for the present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;
};
