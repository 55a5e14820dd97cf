/*
 * Fills the status bar from left to right with captioned counters, the time, the file name and
 * size, and a busy bar at the right end. The bar takes ownership of the widgets, while this struct
 * keeps plain pointers for others to update.
 */
#include "main/ui/status_line.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

#include "main/ui/elided_label.h"

StatusLine::StatusLine(QStatusBar* bar) {
    auto add = [bar](const QString& caption, const char* name, int minWidth) {
        if (!caption.isEmpty()) bar->addWidget(new QLabel(caption));
        auto* value = new QLabel(QStringLiteral("0"));
        value->setObjectName(QLatin1String(name));
        value->setMinimumWidth(minWidth);
        bar->addWidget(value);
        return value;
    };
    found = add(QStringLiteral("找到"), "Label5", 40);
    total = add(QStringLiteral("总"), "Label7", 50);
    searched = add(QStringLiteral("已搜索"), "Label9", 50);
    time = add(QStringLiteral("用时"), "timeLabel", 64);
    // The helper starts each value at "0"; the time begins blank instead.
    time->clear();
    file = new ElidedLabel;
    file->setObjectName(QStringLiteral("namelab"));
    // Plain text keeps a file name containing something like <b> from being rendered as markup.
    file->setTextFormat(Qt::PlainText);
    bar->addWidget(file, 1);
    size = new QLabel;
    size->setObjectName(QStringLiteral("sizelab"));
    size->setMinimumWidth(70);
    bar->addWidget(size);
    busy = new QProgressBar;
    busy->setObjectName(QStringLiteral("Finding"));
    // An empty range makes the bar show endless motion instead of a percentage.
    busy->setRange(0, 0);
    busy->setMaximumWidth(120);
    busy->setMaximumHeight(14);
    busy->setTextVisible(false);
    busy->hide();
    bar->addPermanentWidget(busy);
}

// Time, file, size and the busy bar are left as they are.
void StatusLine::resetCounts() {
    found->setText(QStringLiteral("0"));
    total->setText(QStringLiteral("0"));
    searched->setText(QStringLiteral("0"));
}
