// The help window (unit regexHelp): expression reference, ready-made
// expressions, how to use the program, about.
#pragma once
#include <QDialog>
#include <vector>

class QTabWidget;
class QTextBrowser;

struct ReadyExpression {
    const char16_t* title;
    const char16_t* pattern;
    const char16_t* matches;     // a text the pattern finds something in
    const char16_t* nonMatches;  // a text it finds nothing in
};

class THelpForm : public QDialog {
    Q_OBJECT
public:
    explicit THelpForm(QWidget* parent = nullptr);  // shown with show(), not modal

    QTabWidget* PageControl;
    QTextBrowser* pages[4];  // 正则使用帮助, 常用正则表式, 使用说明, 关于

    static const std::vector<ReadyExpression>& readyExpressions();
    static QString versionText();  // the build's version

protected:
    void showEvent(QShowEvent* e) override;
};
