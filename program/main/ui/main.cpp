// Program entry: the four windows in their order, then the message loop.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QLabel>

#include "FindText.h"
#include "main_window.h"

#ifdef TRAWLET_LINK_QUILLON
extern "C" void doc2str(quillon_string* result, quillon_path path);
#endif

int main(int argc, char** argv) {
    QApplication app(argc, argv);
#ifdef TRAWLET_LINK_QUILLON
    trawlet::docEntries[0] = &doc2str;
#endif
    const QStringList args = app.arguments();
    TsearchForm searchForm(QString(), args.size() > 1 ? args[1] : QString());

    // Failed files, help and options: plain windows with their captions for now.
    QDialog errorform(&searchForm);
    errorform.setWindowTitle(QStringLiteral("错误记录"));
    QDialog helpForm(&searchForm);
    helpForm.setWindowTitle(QStringLiteral("帮助和说明"));
    QDialog optionsForm(&searchForm);
    optionsForm.setWindowTitle(QStringLiteral("选项"));

    searchForm.showFailedFiles = [&] {
        if (searchForm.failedList().isEmpty()) {
            QMessageBox::information(&searchForm, searchForm.windowTitle(), QStringLiteral("恭喜你，上次操作全部成功，没有失败记录"));
            return;
        }
        errorform.exec();
    };
    searchForm.showHelp = [&] { helpForm.show(); };
    searchForm.showOptions = [&] { optionsForm.exec(); };

    searchForm.show();
    return app.exec();
}
