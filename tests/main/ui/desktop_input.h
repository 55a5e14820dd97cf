// Input the way the desktop delivers it. The window system hands a key or a click to
// a window; the application passes keys to the active popup or to the focus widget,
// and clicks to the widget under the pointer, so event filters, focus proxies and
// popups take part as they do for a person.
#pragma once
#include <QApplication>
#include <QCloseEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace desktop {

// The window that takes the keyboard: an open popup, else the focused window.
inline QWindow* keyWindow() {
    if (QWidget* p = QApplication::activePopupWidget()) return p->windowHandle();
    if (QWindow* w = QGuiApplication::focusWindow()) return w;
    return QApplication::activeWindow() ? QApplication::activeWindow()->windowHandle() : nullptr;
}

// A press and release of `key` with `mods`.
inline bool key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWindow* w = keyWindow();
    if (!w) return false;
    QTest::keyClick(w, k, mods);
    return true;
}

// Types `text` one character at a time, each a key event carrying its text (as an
// X server delivers a character it has a key for); letters and digits carry their key code.
inline bool type(const QString& text) {
    for (int i = 0; i < text.size(); ++i) {
        QString ch = text.mid(i, text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1);
        i += ch.size() - 1;
        QWindow* w = keyWindow();
        if (!w) return false;
        const char16_t c = ch.at(0).unicode();
        const int code = ch.size() == 1 && c >= 0x20 && c < 0x7f ? QChar(c).toUpper().unicode() : 0;
        qt_handleKeyEvent(w, QEvent::KeyPress, code, Qt::NoModifier, ch);
        qt_handleKeyEvent(w, QEvent::KeyRelease, code, Qt::NoModifier, ch);
        QApplication::processEvents();
    }
    return true;
}

// A left click on `widget` at `pos` (its centre by default), through its window.
inline void click(QWidget* widget, QPoint pos = {-1, -1}, Qt::MouseButton button = Qt::LeftButton) {
    if (pos == QPoint(-1, -1)) pos = widget->rect().center();
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), button, Qt::NoModifier, widget->mapTo(top, pos));
}

// A close as the window manager asks for it (its title bar button, Alt+F4): a close
// event to the window, which the application turns into the widget's spontaneous close.
inline void closeWindow(QWidget* widget) {
    QCloseEvent e;
    QApplication::sendEvent(widget->window()->windowHandle(), &e);
}

}  // namespace desktop
