// The options page of the text cache: the switch, the size limit, the size it
// has now and a button that empties it. Changes apply at once to the process's
// cache; the window keeps them in its settings file.
#pragma once
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TextCachePage : public QWidget {
    Q_OBJECT
public:
    explicit TextCachePage(QWidget* parent = nullptr);

    QCheckBox* useTextCache;
    QSpinBox* limitEdit;  // megabytes
    QLabel* sizeLabel;
    QLabel* folderLabel;
    QPushButton* clearBtn;

    // Message boxes (tests capture them).
    std::function<void(const QString& text, bool error)> showMessage;

    void refreshSize();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void apply();
};

// The settings file's keys (section OTHER) and their defaults.
inline constexpr const char* kTextCacheKey = "textcache";
inline constexpr const char* kTextCacheLimitKey = "textcache_limit_mb";
// From the settings file's values to the process's cache, and back.
void applyTextCacheSettings(bool enabled, qulonglong limitMegabytes);
bool textCacheEnabledSetting();
qulonglong textCacheLimitSetting();  // megabytes
