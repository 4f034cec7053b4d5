#include "resources/Resources.h"
#include "shell/FolderDialog.h"
#include "shell/modBrowse.h"

#include <QDir>

namespace modBrowse {

namespace {

// The top of the file system as the user sees it: the home folder, then the drives.
std::vector<FolderRoot> FolderRoots(const DriveSources& sources) {
    std::vector<FolderRoot> roots;
    roots.push_back({QDir::homePath(), QStringLiteral("主文件夹"),
                     QIcon::fromTheme(QStringLiteral("user-home"))});
    for (const Drive& drive : ListDrives(sources)) {
        roots.push_back({QString::fromUtf8(drive.mountPoint), QString::fromUtf8(drive.mountPoint),
                         QIcon(resources::Picture(drive.imageKey))});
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
