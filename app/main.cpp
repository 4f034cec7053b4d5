// The program: one main window that finds files by name.
#include "forms/frmMain.h"
#include "resources/Resources.h"
#include "shell/FileIcon.h"

#include <QApplication>
#include <QFont>

int main(int argc, char** argv) {
    // The windows ask for "宋体"; map it to an installed CJK family before any widget exists,
    // the first one pinned so that the look stays the same from machine to machine.
    QFont::insertSubstitutions(QStringLiteral("宋体"), {QStringLiteral("WenQuanYi Micro Hei"),
                                                        QStringLiteral("Noto Sans CJK SC"),
                                                        QStringLiteral("AR PL UMing CN")});

    // QApplication takes the options of the platform; the program reads no other argument.
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vespra"));

    EnsureIconTheme();
    resources::Init();

    frmMain window;
    window.Load();
    return QApplication::exec();
}
