/*
 * Shows a file's text in the memo in portions while its hits are indexed over the whole text, so
 * counts and moves can reach lines not yet in the memo. load splits and indexes the text and
 * appends the first lines; showFirstHit must follow, since it turns painting back on. Moves
 * between hits set current_, and showHit then appends what the hit needs and selects it. Offsets
 * in the text and positions in the memo differ by one per line break, and lineStart_ links the
 * two. scrollAttached_ keeps scrolling caused by an append from starting another one.
 */
#include "main/ui/preview_pane.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextBlock>
#include <algorithm>
#include <memory>

#include "extract/FindText.h"
#include "main/match/prefilter.h"
#include "main/text/locale_format.h"
#include "main/ui/status_line.h"
#ifdef TRAWLET_HAVE_DIALOGS
#include "dialogs/memo_find.h"
#endif
#include "platform/ui/qt_text.h"
#include "ui_TsearchForm.h"

using namespace trawlet;

// running is moved into the pane, but showError, ui and status are held by reference, so those
// three must outlive it.
PreviewPane::PreviewPane(QWidget* window, Ui::TsearchForm& ui, StatusLine& status, std::function<bool()> running,
                         const std::function<void(const QString&)>& showError)
    : QObject(window), window_(window), ui_(ui), status_(status), running_(std::move(running)), showError_(showError) {
    // lineStart_ holds one entry more than lines_, even with no text, so the end of the last line
    // can be looked up like a start.
    lineStart_.assign(1, 0);
    ui.nextBtn1->setDefaultAction(ui.nextAct1);
    ui.nextBtn2->setDefaultAction(ui.nextAct2);
    ui.prevBtn1->setDefaultAction(ui.prevAct1);
    ui.prevBtn2->setDefaultAction(ui.prevAct2);
    ui.Layout7->hide();
    auto* countGrid = ui.countGrid;
    countGrid->verticalHeader()->hide();
    countGrid->setColumnWidth(1, 90);
    countGrid->setColumnWidth(2, 40);
    countGrid->horizontalHeader()->setSectionsMovable(true);
    countGrid->horizontalHeaderItem(1)->setText(q(countHeader(0)));
    connect(countGrid, &QTableWidget::cellDoubleClicked, this, &PreviewPane::countGridCellDblClick);
    connect(ui.nextAct1, &QAction::triggered, this, &PreviewPane::nextAct1Execute);
    connect(ui.nextAct2, &QAction::triggered, this, &PreviewPane::nextAct2Execute);
    connect(ui.prevAct1, &QAction::triggered, this, &PreviewPane::prevAct1Execute);
    connect(ui.prevAct2, &QAction::triggered, this, &PreviewPane::prevAct2Execute);
    // valueChanged reports just the new value; the old one is kept here so that the handler can
    // tell scrolling down from scrolling up.
    connect(ui.Preview->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        const int old = lastScrollTop_;
        lastScrollTop_ = v;
        PreviewViewportPositionChange(old, v);
    });
    connect(ui.Preview->verticalScrollBar(), &QScrollBar::valueChanged, this, &PreviewPane::markHits);
    // Both need the filter: key presses arrive at the memo itself, resizes and context menus at
    // its viewport.
    ui.Preview->installEventFilter(this);
    ui.Preview->viewport()->installEventFilter(this);
    // The current hit is the selection: a strong mark whatever the style's own selection colour,
    // which several styles keep faint for ordinary selections.
    ui.Preview->setStyleSheet(QStringLiteral("QPlainTextEdit { selection-background-color: %1; selection-color: %2; }")
                                  .arg(currentHitBackground().name(), currentHitForeground().name()));
}

bool PreviewPane::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress && o == ui_.Preview) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The keypad flag is masked out, while Shift or Alt beside Ctrl still makes it a different
        // key.
        if (k->key() == Qt::Key_F && (k->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            openFindDialog();
            return true;
        }
        // Select all (and copy after it) and the document's end mean the whole text, not the loaded part.
        if (k->matches(QKeySequence::SelectAll) || k->matches(QKeySequence::MoveToEndOfDocument) ||
            k->matches(QKeySequence::SelectEndOfDocument))
            loadAll();
        // The whole text selected: copied from the text itself (the memo's own copy of
        // millions of characters takes seconds).
        if (k->matches(QKeySequence::Copy) && loadedLine_ == int(lines_.size()) - 1 && !lines_.empty()) {
            // characterCount includes the closing paragraph separator, so the last cursor position
            // is one less. A selection from 0 to there covers everything.
            const QTextCursor c = ui_.Preview->textCursor();
            if (c.selectionStart() == 0 && c.selectionEnd() >= ui_.Preview->document()->characterCount() - 1) {
                QGuiApplication::clipboard()->setText(wholeDocText());
                return true;
            }
        }
    } else if (o == ui_.Preview->viewport()) {
        // A resize can bring other lines into view without any scrolling, and marks exist just for
        // the lines in view.
        if (e->type() == QEvent::Resize) {
            markHits();
        } else if (e->type() == QEvent::ContextMenu) {
            auto* ce = static_cast<QContextMenuEvent*>(e);
            std::unique_ptr<QMenu> menu(ui_.Preview->createStandardContextMenu(ce->pos()));
            for (QAction* a : menu->actions())
                if (a->objectName() == QLatin1String("select-all"))
                    connect(a, &QAction::triggered, this, [this] {
                        // The menu's own handler selects what the memo holds at that moment, so
                        // the rest is loaded and the selection made again over the full text.
                        loadAll();
                        ui_.Preview->selectAll();
                    });
            menu->exec(ce->globalPos());
            // The event ends here, or the memo would open its standard menu as well.
            return true;
        }
    }
    return QObject::eventFilter(o, e);
}

// Built on first use and kept until load or clear resets docTextMade_. Every line, the last
// included, ends in one line feed, matching the empty block appendLines leaves at the end, so
// positions in this string equal positions in the fully loaded memo.
const QString& PreviewPane::wholeDocText() {
    if (!docTextMade_) {
        qsizetype n = 0;
        for (const auto& l : lines_) n += qsizetype(l.size()) + 1;
        docText_.clear();
        docText_.reserve(n);
        for (const auto& l : lines_) {
            docText_.append(QStringView(l.data(), qsizetype(l.size())));
            docText_.append(QLatin1Char('\n'));
        }
        docTextMade_ = true;
    }
    return docText_;
}

// Searches for the last line that starts before end. With lines "ab", "c" and "def", lineStart_ is
// 0, 4, 7, 12 and the memo starts are 0, 3, 5; for end 4 the search stops at lo = 2, so lines up
// to 1 are loaded. An end of 0 gives line -1, and nothing is appended.
void PreviewPane::loadUpToDocPosition(int end) {
    // Line i starts at lineStart_[i] in the text and, one unit per line break, at lineStart_[i] - i in the memo.
    int lo = 0, hi = int(lines_.size());  // the first line starting at or after end
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (lineStart_[size_t(mid)] - mid < end) lo = mid + 1;
        else hi = mid;
    }
    const int line = lo - 1;
    if (line <= loadedLine_) return;
    // The old state is saved and put back, not simply set to true, so a caller that had already
    // detached scrolling stays detached.
    const bool attached = scrollAttached_;
    scrollAttached_ = false;
    appendLines(line);
    scrollAttached_ = attached;
}

void PreviewPane::loadAll() {
    if (loadedLine_ >= int(lines_.size()) - 1) return;
    const bool attached = scrollAttached_;
    scrollAttached_ = false;
    auto* bar = ui_.Preview->verticalScrollBar();
    // The view stays where it was: the added lines go below it, and the scroll position is
    // restored after the append.
    const int top = bar->value();
    appendLines(int(lines_.size()) - 1);
    bar->setValue(top);
    scrollAttached_ = attached;
}

// Rebuilds the marks from scratch on each call; with no hits or no loaded line the empty list
// removes the old ones. The binary search relies on hitList being ordered by pos.
void PreviewPane::markHits() {
    auto* memo = ui_.Preview;
    QList<QTextEdit::ExtraSelection> marks;
    const auto& hits = hits_.hitList;
    if (!hits.empty() && loadedLine_ >= 0) {
        QTextDocument* doc = memo->document();
        const int docEnd = doc->characterCount() - 1;
        const QRect view = memo->viewport()->rect();
        const QTextBlock first = memo->cursorForPosition(view.topLeft()).block();
        const QTextBlock last = memo->cursorForPosition(view.bottomRight()).block();
        // The visible blocks are turned into text offsets because hits are stored that way. The
        // search then steps back over hits that begin above the view but reach into it: with from
        // at 100, a hit at 95 of length 10 ends at 105 and is kept.
        const int from = textOffset(first.position());
        const int to = textOffset(std::min(last.position() + last.length(), docEnd)) + 2;
        auto it =
            std::lower_bound(hits.begin(), hits.end(), from, [](const TsearchPos& h, int at) { return h.pos < at; });
        while (it != hits.begin() && std::prev(it)->pos + std::prev(it)->len > from) --it;
        QTextCharFormat plain, strong;
        plain.setBackground(hitBackground());
        plain.setForeground(hitForeground());
        strong.setBackground(currentHitBackground());
        strong.setForeground(currentHitForeground());
        // A screen holds a few hundred hits at most; the bound keeps a pathological one cheap.
        for (int n = 0; it != hits.end() && it->pos < to && n < 5000; ++it, ++n) {
            if (it->len <= 0) continue;
            // Both ends are cut to the last position in the memo, so a hit wholly in lines not
            // loaded yet shrinks to nothing and is skipped.
            const int a = std::min(docPosition(it->pos), docEnd), b = std::min(docPosition(it->pos + it->len), docEnd);
            if (a >= b) continue;
            QTextEdit::ExtraSelection m;
            m.cursor = QTextCursor(doc);
            m.cursor.setPosition(a);
            m.cursor.setPosition(b, QTextCursor::KeepAnchor);
            m.format = int(it - hits.begin()) == current_ ? strong : plain;
            marks.append(m);
        }
    }
    memo->setExtraSelections(marks);
}

void PreviewPane::openFindDialog() {
#ifdef TRAWLET_HAVE_DIALOGS
    if (!findDialog_) {
        auto* d = new TFinddialog(window_, ui_.Preview);
        // The explicit reference return type matters: without it the lambda would copy the whole
        // text on each call. The second callback lets the dialog have lines loaded before it
        // selects in them. Both use this pane, so it must still exist when the dialog calls them.
        d->setWholeText([this]() -> const QString& { return wholeDocText(); },
                        [this](int end) { loadUpToDocPosition(end); });
        findDialog_ = d;
    }
    findDialog_->show();
    findDialog_->raise();
    findDialog_->activateWindow();
#endif
}

void PreviewPane::setSearchSettings(const QString& text, bool regex, bool caseSensitive) {
    searchText_ = text;
    useRegex_ = regex;
    caseSensitive_ = caseSensitive;
}

void PreviewPane::showLoading(bool on) {
    // The busy bar is shared with the run, so the end of a load must not hide it while a run is
    // still going on.
    status_.busy->setVisible(on || running_());
    ui_.Layout7->setVisible(on);
}

void PreviewPane::setWaitingText(const QString& text) { ui_.Preview->setPlaceholderText(text); }

int PreviewPane::docPosition(int offset) const {
    // Each line break before the offset is two units in the text and one in the document.
    auto it = std::upper_bound(lineStart_.begin(), lineStart_.end(), offset);
    int line = int(it - lineStart_.begin()) - 1;
    if (line < 0) return offset;
    return offset - line;
}

// The inverse of docPosition, using the memo's block number as the count of breaks: position 3 in
// block 1 gives offset 4. It can count loaded blocks only.
int PreviewPane::textOffset(int docPos) const {
    QTextBlock b = ui_.Preview->document()->findBlock(docPos);
    return docPos + (b.isValid() ? b.blockNumber() : 0);
}

int PreviewPane::caretTextOffset() const { return textOffset(ui_.Preview->textCursor().position()); }

// Appends the lines after loadedLine_ up to upTo, which may lie past the end or before the loaded
// part. Each source line must become exactly one block, or docPosition and textOffset no longer
// agree with the memo.
void PreviewPane::appendLines(int upTo) {
    upTo = std::min(upTo, int(lines_.size()) - 1);
    if (upTo <= loadedLine_) return;
    QTextCursor c(ui_.Preview->document());
    c.movePosition(QTextCursor::End);
    // One edit block lets the memo lay out the batch once instead of after each insertion.
    c.beginEditBlock();
    for (int i = loadedLine_ + 1; i <= upTo; ++i) {
        // The memo always ends with an empty line after the last loaded one.
        c.insertText(q(lines_[size_t(i)]));
        c.insertBlock();
    }
    c.endEditBlock();
    // Set only after the insertion, so a nested append started by a scroll signal would insert the
    // same lines twice. That is why callers that may be scrolled down detach scrolling first.
    loadedLine_ = upTo;
    markHits();
}

void PreviewPane::fillCountGrid() {
    auto* g = ui_.countGrid;
    // Dropping to zero rows first deletes the old items. Column 2 starts at 0, meaning that no hit
    // of that term has been visited.
    g->setRowCount(0);
    g->setRowCount(int(hits_.rows.size()));
    for (int r = 0; r < int(hits_.rows.size()); ++r) {
        g->setItem(r, 0, new QTableWidgetItem(q(hits_.rows[size_t(r)].label)));
        g->setItem(r, 1, new QTableWidgetItem(QString::number(hits_.rows[size_t(r)].count)));
        g->setItem(r, 2, new QTableWidgetItem(QStringLiteral("0")));
    }
    g->horizontalHeaderItem(1)->setText(q(countHeader(hits_.total())));
}

void PreviewPane::clear() {
    ui_.Preview->clear();
    ui_.Preview->setExtraSelections({});
    docTextMade_ = false;
    docText_.clear();
    lines_.clear();
    lineStart_.assign(1, 0);
    loadedLine_ = -1;
    // The hits go before fillCountGrid and showHitPos are called, since both read them; they then
    // show an empty grid and "0/0".
    hits_ = {};
    current_ = 0;
    fillCountGrid();
    showHitPos();
    status_.file->clear();
    status_.size->clear();
}

void PreviewPane::clearForRun() {
    ui_.Preview->clear();
    ui_.Preview->setExtraSelections({});
    ui_.countGrid->setRowCount(0);
    ui_.countGrid->horizontalHeaderItem(1)->setText(q(countHeader(0)));
}

void PreviewPane::load(const QString& path, const QString& size) {
    ui_.Preview->setPlaceholderText(QString());
    showLoading(true);
    status_.file->setText(displayPath(path));
    status_.size->setText(size);
    Failure fail;
    std::u16string text;
    try {
        // A huge plain-text file (a log of gigabytes) would need several times its size
        // here: only its head is shown.
        if (isPlainTextPath(u(path)) && QFileInfo(path).size() > headBytes &&
            GetTxtTextHead(u(path), uint64_t(headBytes), fail, text))
            status_.file->setText(
                displayPath(path) +
                QStringLiteral("（文件过大，预览只显示前 %1）").arg(q(sizeText(uint64_t(headBytes)))));
        else GetFileText(u(path), 0, fail, text);
    } catch (const std::exception&) {
        // A file that throws while being read is shown as empty, and loading goes on so that the
        // pane still leaves its busy state.
        text.clear();
    }
    lines_ = splitPreviewLines(text);
    docTextMade_ = false;
    docText_.clear();
    lineStart_.assign(1, 0);
    // Each line counts its length plus 2 for CR LF, whatever break the file used. Hit positions
    // refer to the joined text, so these starts must be counted in the same way.
    for (const auto& l : lines_) lineStart_.push_back(lineStart_.back() + int(l.size()) + 2);
    const std::u16string whole = joinPreviewLines(lines_);
    // Emptied before indexing, so that a search text that throws leaves no hits of the previous
    // file behind.
    hits_ = {};
    try {
        hits_ = useRegex_ ? indexRegex(u(searchText_), whole, caseSensitive_)
                          : indexTerms(u(searchText_), whole, caseSensitive_);
    } catch (const std::exception& e) {
        showError_(QString::fromUtf8(e.what()));
    }
    fillCountGrid();
    // Painting stays off until showFirstHit, so the top of the file does not flash up before the
    // view jumps to the first hit.
    ui_.Preview->setUpdatesEnabled(false);
    // Reset before the memo is cleared, so that markHits, if a scroll signal calls it, finds no
    // loaded line and does not work on the old state.
    loadedLine_ = -1;
    ui_.Preview->clear();
    ui_.Preview->setExtraSelections({});
    current_ = 0;
    appendLines(lines_.size() <= 100 ? int(lines_.size()) - 1 : 99);
}

void PreviewPane::showFirstHit() {
    if (!hits_.hitList.empty() && !ui_.Preview->document()->isEmpty()) {
        current_ = 0;
        showHit(0);  // loads the lines up to it when it lies beyond the first hundred
    }
    ui_.Preview->setUpdatesEnabled(true);
    showLoading(false);
    showHitPos();
}

// The first setPosition places the anchor, the second the caret. For a hit from 10 to 14 the caret
// ends at 14, or at 10 with caretAtStart; nextAct2Execute and prevAct2Execute measure from it.
void PreviewPane::setPreviewSelection(int k, bool caretAtStart) {
    const TsearchPos& h = hits_.hitList[size_t(k)];
    const int a = docPosition(h.pos), b = docPosition(h.pos + h.len);
    QTextCursor c(ui_.Preview->document());
    const int end = ui_.Preview->document()->characterCount() - 1;
    c.setPosition(std::min(caretAtStart ? b : a, end));
    c.setPosition(std::min(caretAtStart ? a : b, end), QTextCursor::KeepAnchor);
    ui_.Preview->setTextCursor(c);
    ui_.Preview->ensureCursorVisible();
    // Needed even when nothing scrolled: the strong mark has to move to the hit in current_, which
    // callers set beforehand.
    markHits();
}

// k must be a valid index into hitList. The loading display is switched on here and off by the
// caller.
void PreviewPane::showHit(int k) {
    showLoading(true);
    const TsearchPos& h = hits_.hitList[size_t(k)];
    int line = loadedLine_;
    // Append only as many lines as the hit needs.
    while (line + 1 < int(lines_.size()) && lineStart_[size_t(line + 1)] < h.pos + h.len) ++line;
    if (line > loadedLine_) {
        scrollAttached_ = false;
        appendLines(line);
        scrollAttached_ = true;
    }
    setPreviewSelection(k, false);
}

void PreviewPane::nextAct1Execute() {
    // clearForRun empties the memo but keeps hits_, so the hits alone do not show that there is
    // text to move in.
    if (ui_.Preview->document()->isEmpty() || hits_.hitList.empty()) return;
    // Wraps around: with 5 hits, index 4 becomes 5 and then 0.
    if (++current_ > int(hits_.hitList.size()) - 1) current_ = 0;
    showHit(current_);
    ui_.Preview->setCursorWidth(3);
    showLoading(false);
    showHitPos();
}

void PreviewPane::prevAct1Execute() {
    if (ui_.Preview->document()->isEmpty() || hits_.hitList.empty()) return;
    if (--current_ < 0) current_ = int(hits_.hitList.size()) - 1;
    showHit(current_);
    // The caret goes to the start of the hit, the hit stays selected.
    setPreviewSelection(current_, true);
    showLoading(false);
    showHitPos();
}

void PreviewPane::nextAct2Execute() {
    if (hits_.hitList.empty()) return;
    int i = firstHitAtOrAfter(hits_.hitList, caretTextOffset());
    if (i < 0) return;
    // One less than the target, because nextAct1Execute increments first; a target of 0 is passed
    // as -1.
    current_ = i - 1;
    nextAct1Execute();
}

void PreviewPane::prevAct2Execute() {
    if (hits_.hitList.empty()) return;
    int i = lastHitBefore(hits_.hitList, caretTextOffset());
    if (i < 0) return;
    // One more than the target, because prevAct1Execute decrements first.
    current_ = i + 1;
    prevAct1Execute();
}

void PreviewPane::showHitPos() {
    if (hits_.hitList.empty()) {
        ui_.Label18->setText(QStringLiteral("0/0"));
        return;
    }
    ui_.Label18->setText(QStringLiteral("%1/%2").arg(current_ + 1).arg(hits_.hitList.size()));
    // The counter above the grid runs over all hits, while k is the current hit's place among
    // those of its own term and goes into that term's row.
    const int k = hitOrdinal(hits_.hitList, current_, caseSensitive_);
    const QString t = q(hits_.hitList[size_t(current_)].text);
    auto* g = ui_.countGrid;
    for (int r = 0; r < g->rowCount(); ++r)
        if (g->item(r, 0) && g->item(r, 0)->text() == t && g->item(r, 2)) g->item(r, 2)->setText(QString::number(k));
}

void PreviewPane::countGridCellDblClick(int row, int column) {
    auto* g = ui_.countGrid;
    if (row < 0 || row >= g->rowCount()) return;
    const int count = g->item(row, 1)->text().toInt();
    if (count == 0) return;
    const QString label = g->item(row, 0)->text();
    const int cur = g->item(row, 2)->text().toInt();
    // Columns can be dragged, so the place on screen decides, not the column's own number.
    const bool onCurrent = g->horizontalHeader()->visualIndex(column) > 1;
    int32_t newCurrent = 1;
    const int i = countGridTarget(hits_.hitList, u(label), count, cur, onCurrent, caseSensitive_, newCurrent);
    if (i < 0) return;
    // Stepped back by one for the increment in nextAct1Execute, which also shows the hit and
    // updates the counter.
    current_ = i - 1;
    g->item(row, 2)->setText(QString::number(newCurrent));
    nextAct1Execute();
}

void PreviewPane::PreviewViewportPositionChange(int oldTop, int newTop) {
    if (!scrollAttached_ || newTop <= oldTop || loadedLine_ >= int(lines_.size()) - 1) return;
    // pageStep stands on both sides and cancels out, so loading starts within 10 lines of the
    // maximum: with a maximum of 80, a top of 69 returns and 70 loads.
    auto* bar = ui_.Preview->verticalScrollBar();
    // Near the end (in lines: the memo scrolls by lines).
    if (newTop + bar->pageStep() + 10 < bar->maximum() + bar->pageStep()) return;
    ui_.Layout7->show();
    scrollAttached_ = false;
    const int top = bar->value();
    appendLines(loadedLine_ + 100);
    // Put back while scrolling is still detached, so this change of value cannot start the next
    // append.
    bar->setValue(top);
    scrollAttached_ = true;
    ui_.Layout7->hide();
}
