/*
 * Shows the process-wide text cache settings and lets the user change them. The widgets are filled
 * from the cache's current settings, and a change by the user goes through apply() to
 * applyTextCacheSettings(), which bounds the limit and hands a whole settings record back to the
 * cache. The page keeps no copy of the settings beyond its widgets. The size and folder labels are
 * read afresh on construction, on showing and after clearing.
 */
#include "dialogs/text_cache_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "extract/textcache/text_cache.h"
#include "main/text/locale_format.h"

namespace {

QString q(const std::u16string& s) { return QString::fromStdU16String(s); }

constexpr qulonglong kMinMegabytes = 16;
constexpr qulonglong kMaxMegabytes = 1024 * 1024;  // 1 TB

}  // namespace

void applyTextCacheSettings(bool enabled, qulonglong limitMegabytes) {
    // Starts from the current settings so that what is not set here, such as the folder, is passed
    // back unchanged.
    trawlet::textcache::Settings s = trawlet::textcache::settings();
    s.enabled = enabled;
    // Zero selects the default limit, which then takes the same clamp as any other. A limit of 5
    // becomes 16 and is stored as 16 << 20 = 16777216 bytes.
    if (limitMegabytes == 0) limitMegabytes = trawlet::textcache::kDefaultLimitBytes >> 20;
    s.limitBytes = uint64_t(std::clamp(limitMegabytes, kMinMegabytes, kMaxMegabytes)) << 20;
    trawlet::textcache::configure(s);
}

bool textCacheEnabledSetting() { return trawlet::textcache::settings().enabled; }
// Rounds down to whole megabytes: 20000000 bytes read as 19.
qulonglong textCacheLimitSetting() { return trawlet::textcache::settings().limitBytes >> 20; }

TextCachePage::TextCachePage(QWidget* parent) : QWidget(parent) {
    setObjectName("TextCachePage");
    showMessage = [this](const QString& text, bool error) {
        if (error) QMessageBox::critical(this, QStringLiteral("选项"), text, QMessageBox::Close);
        else QMessageBox::information(this, QStringLiteral("选项"), text);
    };
    auto* lay = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("文档文本缓存"), this);
    auto* g = new QVBoxLayout(group);
    useTextCache = new QCheckBox(QStringLiteral("保存读取过的文档文本，再次搜索未改变的文档时直接使用"), group);
    g->addWidget(useTextCache);
    auto* note = new QLabel(
        QStringLiteral("文档的路径、大小、修改时间或文件标识改变后会重新读取。纯文本文件不缓存，有密码的文档不缓存。"),
        group);
    note->setWordWrap(true);
    g->addWidget(note);
    auto* limitRow = new QHBoxLayout;
    limitRow->addWidget(new QLabel(QStringLiteral("缓存大小上限："), group));
    limitEdit = new QSpinBox(group);
    limitEdit->setRange(int(kMinMegabytes), int(kMaxMegabytes));
    limitEdit->setSingleStep(256);
    limitEdit->setSuffix(QStringLiteral(" MB"));
    limitRow->addWidget(limitEdit);
    limitRow->addStretch(1);
    g->addLayout(limitRow);
    auto* sizeRow = new QHBoxLayout;
    sizeLabel = new QLabel(group);
    sizeRow->addWidget(sizeLabel);
    sizeRow->addStretch(1);
    clearBtn = new QPushButton(QStringLiteral("清空文本缓存"), group);
    sizeRow->addWidget(clearBtn);
    g->addLayout(sizeRow);
    folderLabel = new QLabel(group);
    folderLabel->setWordWrap(true);
    folderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    g->addWidget(folderLabel);
    lay->addWidget(group);
    lay->addStretch(1);

    // Values go in before the signals are connected. Otherwise setChecked() could call apply()
    // while limitEdit still holds its minimum, setting the cache's limit to 16 MB for a moment.
    const trawlet::textcache::Settings s = trawlet::textcache::settings();
    useTextCache->setChecked(s.enabled);
    // Clamped before the narrowing to int. A limit outside the range is only shown clamped; the
    // cache keeps its own until the user changes something.
    limitEdit->setValue(int(std::clamp(qulonglong(s.limitBytes >> 20), kMinMegabytes, kMaxMegabytes)));
    limitEdit->setEnabled(s.enabled);
    connect(useTextCache, &QCheckBox::toggled, this, [this](bool on) {
        limitEdit->setEnabled(on);
        apply();
    });
    connect(limitEdit, &QSpinBox::valueChanged, this, [this](int) { apply(); });
    connect(clearBtn, &QPushButton::clicked, this, [this] {
        const bool all = trawlet::textcache::clear();
        // Runs even after a partial failure, so the label shows what is left before the message
        // appears.
        refreshSize();
        if (!all) showMessage(QStringLiteral("文本缓存未能全部清空。"), true);
    });
    refreshSize();
}

void TextCachePage::apply() { applyTextCacheSettings(useTextCache->isChecked(), qulonglong(limitEdit->value())); }

void TextCachePage::refreshSize() {
    sizeLabel->setText(QStringLiteral("当前大小：%1").arg(q(trawlet::sizeText(trawlet::textcache::currentSize()))));
    std::u16string folder = trawlet::textcache::settings().folder;
    // An empty folder setting stands for the platform's default folder.
    if (folder.empty()) folder = platform::textCacheFolder();
    folderLabel->setText(QStringLiteral("位置：%1").arg(q(folder)));
}

void TextCachePage::showEvent(QShowEvent* e) {
    // The cache may have grown or shrunk while the page was hidden.
    refreshSize();
    QWidget::showEvent(e);
}
