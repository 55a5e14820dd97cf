// The preview pane: a file's text loaded a hundred lines at a time, the hits of
// the search in it counted per term, and the moves from hit to hit.
#pragma once
#include <QColor>
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "main/match/hit_index.h"

namespace Ui {
class TsearchForm;
}
class QDialog;
class QWidget;
struct StatusLine;

class PreviewPane : public QObject {
public:
    // running: a run is going on (the busy bar stays); showError: reports a bad search text.
    PreviewPane(QWidget* window, Ui::TsearchForm& ui, StatusLine& status, std::function<bool()> running,
                const std::function<void(const QString&)>& showError);

    // A plain-text file larger than this is previewed by its head only.
    qint64 headBytes = qint64(16) << 20;

    // Search settings the preview uses: the last run's, or a loaded list file's.
    void setSearchSettings(const QString& text, bool regex, bool caseSensitive);
    QString searchText() const { return searchText_; }
    bool regex() const { return useRegex_; }
    bool caseSensitive() const { return caseSensitive_; }

    // Reads the file, indexes its hits and shows its first lines; size is shown as given.
    void load(const QString& path, const QString& size);
    // Goes to the first hit of what is shown and ends the loading.
    void showFirstHit();
    void clear();        // no file: no text, no hits, no file in the status bar
    void clearForRun();  // a run starts: the text and the counts go, the file stays indexed
    void showLoading(bool on);
    void setWaitingText(const QString& text);  // shown in the empty pane

    void nextAct1Execute();  // next hit, from the current one
    void nextAct2Execute();  // next hit after the caret
    void prevAct1Execute();
    void prevAct2Execute();
    void countGridCellDblClick(int row, int column);
    void showHitPos();
    void PreviewViewportPositionChange(int oldTop, int newTop);

    const trawlet::HitIndex& hitIndex() const { return hits_; }
    int currentHit() const { return current_; }
    int loadedLine() const { return loadedLine_; }
    int previewLineCount() const { return int(lines_.size()); }
    // Preview text offset (CR LF = 2) <-> position in the memo's document (a line break = 1).
    int docPosition(int textOffset) const;
    int textOffset(int docPosition) const;
    int caretTextOffset() const;
    QDialog* findDialog() const { return findDialog_; }
    // The whole text as the memo holds it once every line is loaded (a line break = 1).
    const QString& wholeDocText();
    // Loads the lines up to the one holding document position end - 1 (all lines: loadAll).
    void loadUpToDocPosition(int end);
    void loadAll();

    // How hits are marked: every hit shown, and the current one, stronger. Black text on
    // both; the current one's colour stands out (3:1) from a white and from a black page alike.
    static QColor hitBackground() { return QColor(0xFF, 0xD8, 0x4D); }
    static QColor hitForeground() { return QColor(0, 0, 0); }
    static QColor currentHitBackground() { return QColor(0xE8, 0x59, 0x0C); }
    static QColor currentHitForeground() { return QColor(0, 0, 0); }
    // Marks the hits in the lines in view (a text of many thousand hits costs no more).
    void markHits();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void showHit(int k);
    void appendLines(int upToLine);
    void fillCountGrid();
    void setPreviewSelection(int k, bool caretAtStart);
    void openFindDialog();

    QWidget* window_;
    Ui::TsearchForm& ui_;
    StatusLine& status_;
    std::function<bool()> running_;
    const std::function<void(const QString&)>& showError_;
    QString searchText_;
    bool useRegex_ = false;
    bool caseSensitive_ = true;
    std::vector<std::u16string> lines_;
    std::vector<int> lineStart_;  // text offset of each line; one more entry for the end
    int loadedLine_ = -1;
    trawlet::HitIndex hits_;
    int current_ = 0;
    bool scrollAttached_ = true;
    int lastScrollTop_ = 0;
    QDialog* findDialog_ = nullptr;
    QString docText_;
    bool docTextMade_ = false;
};
