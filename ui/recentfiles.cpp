#include "ui/recentfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace dalv::ui {

namespace {

const char* const kRecentFilesKey = "recentFiles";

// A menu caption shows `text` as it is: an ampersand would underline.
QString literal(QString text) { return text.replace('&', "&&"); }

// The caption of entry `index` (from 0): its number as the key to press,
// the file's name and its folder, e.g. "&1 site.mc  (~/jobs)".
QString caption(int index, const QString& path) {
    const QFileInfo info(path);
    QString folder = QDir::cleanPath(info.absolutePath());
    const QString home = QDir::homePath();
    if (folder == home)
        folder = "~";
    else if (folder.startsWith(home + '/'))
        folder = "~" + folder.mid(home.size());
    return QString("&%1 %2  (%3)")
        .arg(index + 1)
        .arg(literal(info.fileName()), literal(QDir::toNativeSeparators(folder)));
}

}  // namespace

RecentFilesMenu::RecentFilesMenu(const QString& settingsName, QMenu* parent)
    : QMenu("Open Recent", parent), settingsName_(settingsName) {
    setToolTipsVisible(true);
    connect(this, &QMenu::aboutToShow, this, &RecentFilesMenu::fill);
    // Another window may have changed the list meanwhile: the submenu is
    // offered only while there is something in it.
    connect(parent, &QMenu::aboutToShow, this, [this] { menuAction()->setEnabled(!files().isEmpty()); });
    menuAction()->setEnabled(!files().isEmpty());
}

QStringList RecentFilesMenu::files() const {
    return QSettings(settingsName_, settingsName_).value(kRecentFilesKey).toStringList().mid(0, kMaxFiles);
}

void RecentFilesMenu::store(const QStringList& files) {
    QSettings(settingsName_, settingsName_).setValue(kRecentFilesKey, files);
    menuAction()->setEnabled(!files.isEmpty());
}

void RecentFilesMenu::add(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList list = files();
    list.removeAll(absolute);
    list.prepend(absolute);
    store(list.mid(0, kMaxFiles));
}

void RecentFilesMenu::clearList() { store({}); }

void RecentFilesMenu::fill() {
    QMenu::clear();
    const QStringList list = files();
    for (int i = 0; i < list.size(); ++i) {
        const QString path = list[i];
        QAction* a = addAction(caption(i, path));
        a->setToolTip(QDir::toNativeSeparators(path));
        a->setEnabled(QFileInfo(path).isFile());
        connect(a, &QAction::triggered, this, [this, path] { emit chosen(path); });
    }
    addSeparator();
    QAction* clearList = addAction("Clear List");
    clearList->setEnabled(!list.isEmpty());
    connect(clearList, &QAction::triggered, this, &RecentFilesMenu::clearList);
}

}  // namespace dalv::ui
