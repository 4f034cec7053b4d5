#include "resources/Resources.h"
#include "shell/FolderDialog.h"
#include "shell/modBrowse.h"

#include <QApplication>
#include <QDir>
#include <QPalette>

namespace modBrowse {

namespace {

// The picture of a drive on the tree's background, which a dark theme makes dark.
QIcon DriveIcon(const QString& imageKey) {
    return QIcon(resources::PictureOn(imageKey, QApplication::palette().color(QPalette::Base)));
}

} // namespace

QString BrowseForFolder(QWidget* owner, const QString& title, const DriveSources& sources) {
    // The top of the file system as the user sees it: the home folder, then the drives as the
    // mount table shows them; those it cannot settle are settled when their answers come.
    const std::vector<TableDrive> drives = ReadDriveTable(sources);
    std::vector<FolderRoot> roots;
    roots.push_back({QDir::homePath(), QStringLiteral("主文件夹"),
                     QIcon::fromTheme(QStringLiteral("user-home"))});
    for (const TableDrive& drive : drives) {
        const QString path = QString::fromUtf8(drive.drive.mountPoint);
        roots.push_back({path, path, DriveIcon(drive.drive.imageKey)});
    }
    FolderDialog dialog(owner, title, roots);
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const std::size_t root = i + 1; // after home
        const QString shown = drives[i].drive.imageKey;
        AskDriveOffThread(sources, drives[i], &dialog,
                          [&dialog, root, shown](const QString& imageKey) {
                              if (imageKey.isEmpty()) {
                                  dialog.RemoveRoot(root);
                              } else if (imageKey != shown) {
                                  dialog.SetRootIcon(root, DriveIcon(imageKey));
                              }
                          });
    }
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.SelectedFolder();
}

} // namespace modBrowse
