/*
 * Fills a drop-down list with tickable folders and writes the ticked ones into a line edit, joined
 * by semicolons. Disks and searched folders enter through the same append step, which leaves them
 * unticked. Data flows one way: the edit is rebuilt from the ticks after a click on an entry and
 * whenever the popup hides, and its text is not parsed back into ticks here.
 */
#include "main/ui/path_popup.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "main/text/text_util.h"
#include "platform/ui/qt_text.h"
#include "main/ui/images.h"
#include "platform/platform.h"

namespace {

// The disks of this machine as the list shows them: the drive roots, or the
// mount points ("/" first) without their trailing separator.
QStringList mountedDisks() {
    QStringList out;
    for (const auto& v : platform::mountedVolumes()) {
        std::u16string root = v.root;
        // The size test keeps "/" whole, while "/mnt/data/" becomes "/mnt/data".
        if (root.size() > 1 && root.back() == u'/') root.pop_back();
        if (!out.contains(trawlet::q(root))) out << trawlet::q(root);
    }
    return out;
}

}  // namespace

PathPopup::PathPopup(QWidget* window, QLineEdit* edit, QToolButton* dropDown, QWidget* besideDropDown)
    : QObject(window), edit_(edit) {
    pathPopup = new QFrame(window, Qt::Popup);
    pathPopup->setObjectName(QStringLiteral("pathPopup"));
    pathPopup->setFrameShape(QFrame::StyledPanel);
    auto* lay = new QVBoxLayout(pathPopup);
    lay->setContentsMargins(2, 2, 2, 2);
    pathbox = new QListWidget(pathPopup);
    pathbox->setObjectName(QStringLiteral("pathbox"));
    pathbox->setMouseTracking(true);
    pathbox->setIconSize(QSize(20, 20));
    lay->addWidget(pathbox);
    auto* buttons = new QHBoxLayout;
    auto* selectBtn = new QPushButton(QStringLiteral("选择"), pathPopup);
    selectBtn->setObjectName(QStringLiteral("selectBtn"));
    auto* deleteBtn = new QPushButton(QStringLiteral("删除"), pathPopup);
    deleteBtn->setObjectName(QStringLiteral("deleteBtn"));
    buttons->addStretch();
    buttons->addWidget(selectBtn);
    buttons->addWidget(deleteBtn);
    lay->addLayout(buttons);
    pathPopup->installEventFilter(this);

    // A click anywhere on the entry toggles its tick. A click on the tick box
    // itself is toggled by the list already (no itemPressed, then itemChanged).
    auto toggledByList = std::make_shared<QListWidgetItem*>(nullptr);
    // The marker is shared by three handlers that outlive the constructor, hence the shared
    // pointer.
    connect(pathbox, &QListWidget::itemPressed, this, [toggledByList] { *toggledByList = nullptr; });
    connect(pathbox, &QListWidget::itemChanged, this, [toggledByList](QListWidgetItem* it) { *toggledByList = it; });
    connect(pathbox, &QListWidget::itemClicked, this, [this, toggledByList](QListWidgetItem* it) {
        // setCheckState raises itemChanged as well, which sets the marker again, so it is cleared
        // only after this line.
        if (*toggledByList != it) it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        *toggledByList = nullptr;
        rebuildPathBox();
    });
    connect(pathbox, &QListWidget::itemEntered, this, [this](QListWidgetItem* it) { pathbox->setCurrentItem(it); });
    connect(selectBtn, &QPushButton::clicked, pathPopup, &QWidget::hide);
    connect(deleteBtn, &QPushButton::clicked, this, [this] {
        pathbox->setUpdatesEnabled(false);
        // Runs from the last row up, because takeItem shifts the later rows down by one. takeItem
        // also gives up ownership, so the entry is deleted here. The edit follows when the popup
        // hides.
        for (int i = pathbox->count() - 1; i >= 0; --i)
            if (pathbox->item(i)->checkState() == Qt::Checked) delete pathbox->takeItem(i);
        pathbox->setUpdatesEnabled(true);
    });
    connect(dropDown, &QToolButton::clicked, this, [this, dropDown, besideDropDown] {
        // An empty list has no row to measure, so 24 stands in, giving a height of 10 * 24 + 40 =
        // 280.
        int rowH = pathbox->count() ? pathbox->sizeHintForRow(0) : 24;
        pathPopup->resize(edit_->width() + dropDown->width() + besideDropDown->width(), 10 * rowH + 40);
        // The popup is a top-level window, so it needs screen coordinates.
        pathPopup->move(edit_->mapToGlobal(QPoint(0, edit_->height())));
        pathPopup->show();
    });
}

bool PathPopup::eventFilter(QObject* o, QEvent* e) {
    // Catches every way of closing, be it the button or a click outside. The event is still passed
    // on.
    if (o == pathPopup && e->type() == QEvent::Hide) rebuildPathBox();
    return QObject::eventFilter(o, e);
}

// Replaces the whole text, in list order rather than tick order; with nothing ticked the edit
// becomes empty.
void PathPopup::rebuildPathBox() {
    QStringList ticked;
    for (int i = 0; i < pathbox->count(); ++i)
        if (pathbox->item(i)->checkState() == Qt::Checked) ticked << pathbox->item(i)->text();
    edit_->setText(ticked.join(QLatin1Char(';')));
}

void PathPopup::addPathItem(const QString& text, int image) {
    auto* it = new QListWidgetItem(imageIcon(image), text, pathbox);
    // Keeps the image number with the entry, since isDiskItem tells disks apart by it.
    it->setData(Qt::UserRole, image);
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // Without an initial state Qt draws no tick box.
    it->setCheckState(Qt::Unchecked);
}

// The row must exist, as item() returns null outside the list.
bool PathPopup::isDiskItem(int row) const { return pathbox->item(row)->data(Qt::UserRole).toInt() == kImageDisk; }

void PathPopup::addDrives() {
    for (const QString& d : mountedDisks()) addPathItem(d, kImageDisk);
}

// Blank text is ignored, and "C:\Work" is not added beside "c:\work". A new entry does not change
// the edit until it is ticked.
void PathPopup::addPathHistory(const QString& text) {
    if (trawlet::trimText(trawlet::u(text)).empty()) return;
    for (int i = 0; i < pathbox->count(); ++i)
        if (trawlet::equalsIgnoreAsciiCase(trawlet::u(pathbox->item(i)->text()), trawlet::u(text))) return;
    addPathItem(text, kImagePlay);  // a folder searched or picked, not read from the settings
}
