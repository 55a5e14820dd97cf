// The keys a person reaches for in the window, and folders dropped on it from
// the file manager.
#pragma once
#include <QObject>
#include <QStringList>

class QShortcut;
class TsearchForm;

class WindowKeys : public QObject {
public:
    explicit WindowKeys(TsearchForm& window);

    // The local folders among a drag's URLs; empty when it carries none.
    static QStringList droppedFolders(const class QMimeData* data);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void dropFolders(const QStringList& folders);

    TsearchForm& w_;
    QShortcut* stop_ = nullptr;
};
