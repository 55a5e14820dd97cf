// The save dialog of list files: filters, proposed name, the type switch.
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "results/ui/list_dialogs.h"

// Works on the dialogs without running them modally, so the test can change their widgets directly
// and read the effect at once.
class ListDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void switchingTheTypeChangesTheExtension() {
        QTemporaryDir dir;
        std::unique_ptr<QFileDialog> d(
            makeListSaveDialog(nullptr, dir.path() + QString::fromUtf8("/包含a_b的文件列表.TXT")));
        d->show();
        QCOMPARE(d->nameFilters(),
                 (QStringList{QString::fromUtf8("TXT文本文件 (*.TXT)"), QString::fromUtf8("CSV文件 (*.CSV)")}));
        QCOMPARE(d->selectedNameFilter(), d->nameFilters().first());
        QCOMPARE(d->defaultSuffix(), QString("TXT"));
        // These are the object names inside Qt's own file dialog. The lookup relies on the dialog
        // not being the native one of the desktop, and the QVERIFY below stops the test before a
        // null pointer is used.
        auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
        auto* types = d->findChild<QComboBox*>("fileTypeCombo");
        QVERIFY(edit && types);
        QCOMPARE(edit->text(), QString::fromUtf8("包含a_b的文件列表.TXT"));
        types->setCurrentIndex(1);
        QCOMPARE(edit->text(), QString::fromUtf8("包含a_b的文件列表.CSV"));
        QCOMPARE(d->defaultSuffix(), QString("CSV"));
        types->setCurrentIndex(0);
        QCOMPARE(edit->text(), QString::fromUtf8("包含a_b的文件列表.TXT"));
        edit->setText("mine");  // a typed name keeps its base
        // With no extension to replace, the new one is appended: mine becomes mine.CSV.
        types->setCurrentIndex(1);
        QCOMPARE(edit->text(), QString("mine.CSV"));
    }

    void openDialogUsesTheSameFilters() {
        std::unique_ptr<QFileDialog> d(makeListOpenDialog(nullptr));
        QCOMPARE(d->nameFilters().size(), 2);
        QCOMPARE(d->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(d->defaultSuffix(), QString("TXT"));
    }
};

QTEST_MAIN(ListDialogsTest)
#include "list_dialogs_test.moc"
