/*
 * Builds the save and open dialogs for result lists and runs them modally to get a path. Both
 * share one setup; the save dialog also rewrites the typed name when the file type changes. The
 * choose functions return an empty string on cancel and delete the dialog, while the make
 * functions leave it to the parent or caller.
 */
#include "results/ui/list_dialogs.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>

#include "platform/ui/qt_text.h"
#include "results/list_file.h"

namespace {

QFileDialog* makeListDialog(QWidget* parent, QFileDialog::AcceptMode mode) {
    auto* d = new QFileDialog(parent);
    d->setAcceptMode(mode);
    d->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Our own dialog: the type switch has to reach the typed name.
    d->setOption(QFileDialog::DontUseNativeDialog, true);
    // Splitting gives TXT at index 0 and CSV at 1, the order the type switch relies on.
    d->setNameFilters(QString::fromUtf8(trawlet::kListFilterQt).split(QStringLiteral(";;")));
    d->selectNameFilter(d->nameFilters().first());
    d->setDefaultSuffix(QStringLiteral("TXT"));
    return d;
}

}  // namespace

QFileDialog* makeListSaveDialog(QWidget* parent, const QString& proposedName) {
    QFileDialog* d = makeListDialog(parent, QFileDialog::AcceptSave);
    d->selectFile(proposedName);
    // The type box of the (non-native) dialog itself: filterSelected is not
    // emitted for every way of switching.
    auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // These are names of Qt's internal widgets; if either is not found, the dialog still works
    // without the switch.
    if (types && edit) {
        QObject::connect(types, &QComboBox::currentIndexChanged, d, [d, edit](int index) {
            // Index 1 turns "a.TXT" into "a.CSV"; other values, such as -1 for no selection, count
            // as TXT. A typed folder is dropped.
            const std::u16string name = trawlet::switchListExtension(trawlet::u(edit->text()), index == 1 ? 1 : 0);
            d->setDefaultSuffix(index == 1 ? QStringLiteral("CSV") : QStringLiteral("TXT"));
            edit->setText(trawlet::q(name));
        });
    }
    return d;
}

QFileDialog* makeListOpenDialog(QWidget* parent) { return makeListDialog(parent, QFileDialog::AcceptOpen); }

QString chooseListSaveFile(QWidget* parent, const QString& proposedName) {
    QFileDialog* d = makeListSaveDialog(parent, proposedName);
    QString path;
    if (d->exec() == QDialog::Accepted && !d->selectedFiles().isEmpty()) path = d->selectedFiles().first();
    // Deleted here because a parented dialog would otherwise live as long as its parent.
    delete d;
    return path;
}

QString chooseListOpenFile(QWidget* parent) {
    QFileDialog* d = makeListOpenDialog(parent);
    QString path;
    if (d->exec() == QDialog::Accepted && !d->selectedFiles().isEmpty()) path = d->selectedFiles().first();
    delete d;
    return path;
}
