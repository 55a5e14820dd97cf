#include "main/ui/window_keys.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QUrl>

#include "main/run/search_run.h"
#include "main/ui/main_window.h"
#include "main/ui/path_popup.h"
#include "ui_TsearchForm.h"

WindowKeys::WindowKeys(TsearchForm& window) : QObject(&window), w_(window) {
    Ui::TsearchForm& ui = *w_.ui;
    // On the result list: Enter opens the row, Delete deletes it (the question stays).
    ui.OpenAct->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    ui.OpenAct->setShortcutContext(Qt::WidgetShortcut);
    ui.DelFileAct->setShortcut(QKeySequence(QKeySequence::Delete));
    ui.DelFileAct->setShortcutContext(Qt::WidgetShortcut);
    // Hit to hit anywhere in the window, as in an editor.
    ui.nextAct1->setShortcut(QKeySequence(Qt::Key_F3));
    ui.prevAct1->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));

    // The list buttons' keys do what a click does, and nothing while the buttons are off.
    auto clickKey = [this](const QKeySequence& key, QPushButton* button) {
        auto* s = new QShortcut(key, &w_);
        connect(s, &QShortcut::activated, button, [button] {
            if (button->isEnabled()) button->click();
        });
    };
    clickKey(QKeySequence(Qt::CTRL | Qt::Key_S), ui.savelist);
    clickKey(QKeySequence(Qt::CTRL | Qt::Key_O), ui.loadlist);

    // Esc stops a run; at other times Esc is left to the widgets.
    stop_ = new QShortcut(QKeySequence(Qt::Key_Escape), &w_);
    stop_->setEnabled(false);
    connect(stop_, &QShortcut::activated, &w_, [this] {
        if (w_.isRunning()) w_.run().requestStop();
    });
    connect(&w_, &TsearchForm::runStarted, stop_, [this] { stop_->setEnabled(true); });
    connect(&w_, &TsearchForm::runEnded, stop_, [this] { stop_->setEnabled(false); });

    // Folders dropped on the window, or on any of its text boxes, become the folders searched.
    w_.setAcceptDrops(true);
    w_.installEventFilter(this);
    for (QLineEdit* edit : w_.findChildren<QLineEdit*>()) edit->installEventFilter(this);
}

QStringList WindowKeys::droppedFolders(const QMimeData* data) {
    QStringList out;
    if (!data || !data->hasUrls()) return out;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isDir()) out << QDir::toNativeSeparators(QDir::cleanPath(path));
    }
    return out;
}

bool WindowKeys::eventFilter(QObject* o, QEvent* e) {
    switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* d = static_cast<QDropEvent*>(e);
            if (w_.isRunning() || droppedFolders(d->mimeData()).isEmpty()) break;  // a text box takes text as before
            d->setDropAction(Qt::CopyAction);
            d->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* d = static_cast<QDropEvent*>(e);
            const QStringList folders = droppedFolders(d->mimeData());
            if (w_.isRunning() || folders.isEmpty()) break;
            d->setDropAction(Qt::CopyAction);
            d->accept();
            dropFolders(folders);
            return true;
        }
        default: break;
    }
    return QObject::eventFilter(o, e);
}

void WindowKeys::dropFolders(const QStringList& folders) {
    Ui::TsearchForm& ui = *w_.ui;
    ui.pathedit->setText(folders.join(QLatin1Char(';')));
    for (const QString& f : folders) w_.paths().addPathHistory(f);
    // The search text is next: Enter in the box searches the dropped folders.
    w_.activateWindow();
    ui.findtxtEdit->setFocus(Qt::OtherFocusReason);
    ui.findtxtEdit->lineEdit()->selectAll();
}
