// The window's image list: the start button's and the folder list's images.
#pragma once
#include <QIcon>

// The numbers are only keys for imageIcon, so gaps between them do no harm.
enum WindowImage { kImagePlay = 1, kImageStop = 2, kImageDisk = 7, kImageStart = 14, kImageFolder = 16 };

// The paths need the icon resource registered first, which TsearchForm's constructor does. An
// unknown index gives a null icon.
inline QIcon imageIcon(int index) {
    switch (index) {
        case kImagePlay: return QIcon(QStringLiteral(":/icons/play_button_48px.svg"));
        case kImageStop: return QIcon(QStringLiteral(":/icons/stop_sign_48px.svg"));
        case kImageDisk: return QIcon(QStringLiteral(":/icons/hdd_48px.svg"));
        case kImageStart: return QIcon(QStringLiteral(":/icons/icons8_start_48.svg"));
        case kImageFolder: return QIcon(QStringLiteral(":/icons/opened_folder_40px.svg"));
        default: return {};
    }
}
