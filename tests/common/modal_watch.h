// What a modal window (message box, file dialog) shows when it opens while
// `act` runs: found as the application's active modal window, as a person
// sees it, then closed by `answer`.
#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <functional>
#include <memory>

namespace testutil {

struct ModalSeen {
    QString className, text;
    QStringList buttons;
};

inline ModalSeen whileModal(const std::function<void()>& act, const std::function<void(QWidget*)>& answer) {
    auto seen = std::make_shared<ModalSeen>();
    auto alive = std::make_shared<bool>(true);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [seen, alive, &answer, &poll] {
        QWidget* m = QApplication::activeModalWidget();
        if (!*alive || !m || !m->isVisible()) return;
        poll.stop();
        seen->className = QString::fromLatin1(m->metaObject()->className());
        if (auto* box = qobject_cast<QMessageBox*>(m)) seen->text = box->text();
        for (auto* b : m->findChildren<QAbstractButton*>())
            if (qobject_cast<QDialogButtonBox*>(b->parentWidget()))  // without the shortcut mark: "保存(&S)"
                seen->buttons
                    << b->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)"))).remove(QLatin1Char('&'));
        answer(m);
    });
    poll.start(10);
    act();
    *alive = false;
    return *seen;
}

// PATH set to an empty folder for the life of the object: no desktop opener can be found.
struct NoOpenerOnPath {
    QByteArray old = qgetenv("PATH");
    explicit NoOpenerOnPath(const QString& emptyFolder) { qputenv("PATH", QFile::encodeName(emptyFolder)); }
    ~NoOpenerOnPath() { qputenv("PATH", old); }
};

}  // namespace testutil
