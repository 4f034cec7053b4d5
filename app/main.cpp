// The program: one main window that finds files by name.
#include "app/Startup.h"
#include "forms/frmMain.h"
#include "resources/Resources.h"
#include "shell/FileIcon.h"

#include <QApplication>

int main(int argc, char** argv) {
    startup::FitAddressSpaceLimit();
    if (!startup::FitDescriptorLimit()) {
        return 1;
    }
    startup::SubstituteFonts();

    // QApplication takes the options of the platform; the program reads no other argument.
    QApplication app(argc, argv);
    startup::KeepPaintingThreads();
    QCoreApplication::setApplicationName(QStringLiteral("Vespra"));
    // The desktop entry's name, by which a Wayland desktop matches the window to its entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.vespra.Vespra"));
    startup::LoadQtTranslation();

    EnsureIconTheme();
    resources::Init();

    frmMain window;
    window.Load();
    return QApplication::exec();
}
