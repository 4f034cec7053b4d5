// main() of the Qt test binaries: one QApplication on the offscreen platform, the program's font
// substitution, and a fixed locale so that no test reads the machine's.
#include "app/Startup.h"

#include <QApplication>
#include <QLocale>

#include <clocale>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    startup::FitAddressSpaceLimit();
    if (!startup::FitDescriptorLimit()) {
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("XDG_CONFIG_HOME", "/nonexistent-vespra-test-config", 1);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    startup::SubstituteFonts();
    QApplication app(argc, argv);
    startup::KeepPaintingThreads();
    std::setlocale(LC_ALL, "C.UTF-8");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
