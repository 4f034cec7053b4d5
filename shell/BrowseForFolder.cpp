#include "shell/modBrowse.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace modBrowse {

namespace {

QString StartFolder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) {
        return desktop;
    }
    return QDir::homePath();
}

// The file dialog stores its history, sidebar and view in the user's "QtProject" settings when
// it is destroyed, and reads them back when it is made. The program keeps no settings, so the
// user-scope settings are pointed at a place where nothing can be read or written.
void KeepDialogSettingsAway() {
    static const bool done = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStringLiteral("/dev/null"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
        return true;
    }();
    (void)done;
}

} // namespace

QString BrowseForFolder(QWidget* owner, const QString& title, QFileDialog::Options extraOptions) {
    KeepDialogSettingsAway();
    QFileDialog dialog(owner, title, StartFolder());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog, never the desktop's: a native one may note the choice in a recent-files
    // list, and the program writes nothing.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog | extraOptions);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) {
        return {};
    }
    // cleanPath drops a trailing separator but keeps the root "/".
    return QDir::cleanPath(chosen.first());
}

} // namespace modBrowse
