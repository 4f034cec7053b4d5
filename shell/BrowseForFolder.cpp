#include "resources/Resources.h"
#include "shell/FolderDialog.h"
#include "shell/modBrowse.h"

#include <QApplication>
#include <QDir>
#include <QPalette>

namespace modBrowse {

namespace {

// The top of the file system as the user sees it: the home folder, then the drives.
std::vector<FolderRoot> FolderRoots(const DriveSources& sources) {
    std::vector<FolderRoot> roots;
    // The tree's background, which a dark theme makes dark.
    const QColor background = QApplication::palette().color(QPalette::Base);
    roots.push_back({QDir::homePath(), QStringLiteral("主文件夹"),
                     QIcon::fromTheme(QStringLiteral("user-home"))});
    for (const Drive& drive : ListDrives(sources)) {
        roots.push_back({QString::fromUtf8(drive.mountPoint), QString::fromUtf8(drive.mountPoint),
                         QIcon(resources::PictureOn(drive.imageKey, background))});
    }
    return roots;
}

} // namespace

QString BrowseForFolder(QWidget* owner, const QString& title, const DriveSources& sources) {
    FolderDialog dialog(owner, title, FolderRoots(sources));
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.SelectedFolder();
}

} // namespace modBrowse
