// The status bar of the main window: counts, time, the file at hand, busy bar.
#pragma once

class QLabel;
class QProgressBar;
class QStatusBar;

struct StatusLine {
    explicit StatusLine(QStatusBar* bar);
    void resetCounts();  // the counts of a new run

    QLabel *found, *total, *searched, *time;
    QLabel *file, *size;  // the file being read or shown; file elides in the middle
    QProgressBar* busy;   // moves while a run or a preview load is going on
};
