// The main window with its folder dialog open, on a mount table the caller gives, so that a picture
// of the dialog shows the caller's drives and none of the machine's own. docs/make-screenshots.sh
// runs it.
//
//   vespra_folder_dialog_shot MOUNTINFO SYSFS_ROOT
#include "app/Startup.h"
#include "forms/frmMain.h"
#include "resources/Resources.h"
#include "shell/FileIcon.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    startup::SubstituteFonts();
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MOUNTINFO SYSFS_ROOT\n", argv[0]);
        return 2;
    }
    QCoreApplication::setApplicationName(QStringLiteral("Vespra"));
    startup::LoadQtTranslation();
    EnsureIconTheme();
    resources::Init();

    frmMain window;
    window.driveSources = {argv[1], argv[2]};
    window.Load();
    QTimer::singleShot(0, window.cmdBrowse, &QPushButton::click);
    return QApplication::exec();
}
