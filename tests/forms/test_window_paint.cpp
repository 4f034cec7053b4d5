// What painting the window costs beyond pixels: no look at the system's zone file per paint.
#include "test_window_fixture.h"

#include "ZoneCalls.h"

#include <QGroupBox>
#include <QLabel>

namespace window_test {
namespace {

TEST_F(WindowTest, PaintingAsksTheCLibraryForTheZoneNoMoreThanOnce) {
    LoadAndActivate();
    form->repaint(); // whatever the first paint loads
    // The whole window, and a label inside the search box as progress would be painted: with
    // TZ unset each call is a look at the zone file, on the window's thread.
    auto* label = form->findChild<QLabel*>(QStringLiteral("lbl0"));
    ASSERT_NE(label, nullptr);
    ASSERT_NE(qobject_cast<QGroupBox*>(label->parentWidget()), nullptr);
    const int calls = zonecalls::During([&] {
        for (int round = 0; round < 50; ++round) {
            form->repaint();
            label->repaint();
        }
    });
    EXPECT_LE(calls, 1) << "in 50 paint rounds";
}

} // namespace
} // namespace window_test
