// File > Open Recent: the files opened or saved lately, most recent first,
// kept in the program's settings so that every window and every run shares
// them.
#pragma once

#include <QMenu>
#include <QString>
#include <QStringList>

namespace dalv::ui {

class RecentFilesMenu : public QMenu {
    Q_OBJECT
public:
    static constexpr int kMaxFiles = 8;

    // Lives in the settings `settingsName` (organisation and application);
    // `parent` is the menu it is a submenu of.
    RecentFilesMenu(const QString& settingsName, QMenu* parent);

    // The list as stored: absolute paths, most recent first.
    QStringList files() const;
    // Puts `path` (made absolute) first; an older entry of it goes, and
    // the list keeps its newest kMaxFiles.
    void add(const QString& path);
    void clearList();

signals:
    // An entry was chosen.
    void chosen(const QString& path);

private:
    // Lists the files again, greying those that are gone.
    void fill();
    void store(const QStringList& files);

    QString settingsName_;
};

}  // namespace dalv::ui
