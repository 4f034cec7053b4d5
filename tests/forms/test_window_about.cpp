// The About window: what it shows, which keys close it, and that every opening is the same.
#include "test_window_fixture.h"

#include "forms/frmAbout.h"

#include <QLabel>
#include <QPushButton>
#include <QWindow>

using namespace window_test;

namespace {

// What a user sees in the About window.
struct AboutContent {
    QString title;
    QStringList labels;
    QString button;
    QSize client;
    QSize picture;
    // Starts as true so that content Read never filled in fails the tests that expect no icon.
    bool hasIcon = true;
    // Compares the fields one by one, so a field added to the struct takes part in
    // EveryOpeningShowsTheSame without further work.
    bool operator==(const AboutContent&) const = default;
};

// Copies what it finds into plain values, so the result can still be checked once the window has
// closed. Children are looked up by object name, and a missing one leaves its field at the default
// instead of crashing: a missing label shortens the list, and a missing Image1 leaves the invalid
// size (-1, -1), where a label without a picture would give (0, 0).
AboutContent Read(QWidget* modal) {
    AboutContent c;
    c.title = modal->windowTitle();
    for (int i = 0; i < 4; ++i) {
        if (auto* label = modal->findChild<QLabel*>(QStringLiteral("lbl%1").arg(i)))
            c.labels << label->text();
    }
    if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("cmdOK")))
        c.button = ok->text();
    c.client = modal->size();
    if (auto* image = modal->findChild<QLabel*>(QStringLiteral("Image1")))
        c.picture = image->pixmap().size();
    // QWidget falls back to its parent's icon and then to the application's when it has none of
    // its own, so a null icon here means that neither of those came through.
    c.hasIcon = !modal->windowIcon().isNull();
    return c;
}

class AboutTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function. Without this check
        // the window would be loaded on a half-made fixture.
        if (HasFatalFailure())
            return;
        LoadAndActivate();
    }

    // Opens the About window with the About button and runs `whileOpen` on it; returns once
    // the window has closed. False when no modal window came up.
    bool OpenAbout(const std::function<void(QWidget*)>& whileOpen) {
        return WithModal([this] { QTest::mouseClick(form->cmdAbout, Qt::LeftButton); }, whileOpen);
    }
};

} // namespace

TEST_F(AboutTest, ShowsTitleVersionAuthorAndTheProgramIcon) {
    AboutContent content;
    QWidget* seen = nullptr;
    ASSERT_TRUE(OpenAbout([&](QWidget* modal) {
        seen = modal;
        content = Read(modal);
        EXPECT_NE(qobject_cast<frmAbout*>(modal), nullptr);
        EXPECT_DOUBLE_EQ(static_cast<toolkit::Form*>(modal)->ScaleWidth(), 5190);
        EXPECT_DOUBLE_EQ(static_cast<toolkit::Form*>(modal)->ScaleHeight(), 1455);

        struct Placed {
            const char* name;
            double left, top;
        };
        for (const Placed& p :
             {Placed{"lbl0", 1005, 270}, Placed{"lbl1", 1005, 540}, Placed{"lbl2", 1005, 810},
              Placed{"lbl3", 1005, 1080}, Placed{"Image1", 225, 270}, Placed{"cmdOK", 3990, 270}}) {
            // The same checks run for six controls, so the name in the trace is what tells which
            // one failed.
            SCOPED_TRACE(p.name);
            auto* w = modal->findChild<QWidget*>(QLatin1String(p.name));
            ASSERT_NE(w, nullptr);
            EXPECT_DOUBLE_EQ(toolkit::Left(w), p.left);
            EXPECT_DOUBLE_EQ(toolkit::Top(w), p.top);
            // Image1 is a QLabel too but shows a picture, so the first letter of the name keeps it
            // out of the caption checks.
            if (auto* label = qobject_cast<QLabel*>(w); label && p.name[0] == 'l') {
                // Sized to the caption, and the caption shown whole.
                EXPECT_EQ(label->width(), label->sizeHint().width());
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
            }
        }
        auto* ok = modal->findChild<QPushButton*>(QStringLiteral("cmdOK"));
        ASSERT_NE(ok, nullptr);
        EXPECT_DOUBLE_EQ(toolkit::Width(ok), 1000);
        EXPECT_DOUBLE_EQ(toolkit::Height(ok), 320);
        EXPECT_TRUE(ok->hasFocus());
        auto* image = modal->findChild<QLabel*>(QStringLiteral("Image1"));
        ASSERT_NE(image, nullptr);
        EXPECT_DOUBLE_EQ(toolkit::Width(image), 480);
        EXPECT_DOUBLE_EQ(toolkit::Height(image), 480);

        // The main window takes no input meanwhile.
        EXPECT_TRUE(modal->isModal());
        EXPECT_FALSE(form->isActiveWindow());
        modal->close();
    }));
    EXPECT_EQ(content.title, QStringLiteral("关于 Vespra..."));
    EXPECT_EQ(
        content.labels,
        (QStringList{QStringLiteral("标题:Vespra"), QStringLiteral("版本:1.0"),
                     QStringLiteral("作者:Tarlin"), QStringLiteral("Email:tarlin@example.org")}));
    EXPECT_EQ(content.button, QStringLiteral("确定(&O)"));
    EXPECT_EQ(content.picture, QSize(32, 32));
    EXPECT_FALSE(content.hasIcon);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(AboutTest, IsAFixedDialogOfTheMainWindowCentredOnIt) {
    ASSERT_TRUE(OpenAbout([&](QWidget* modal) {
        const Qt::WindowFlags flags = modal->windowFlags();
        // Qt::Dialog contains the bit of Qt::Window, so a plain bit test would also pass for an
        // ordinary window. Masking out the hints and comparing the whole type tells them apart.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog); // no taskbar button of its own
        EXPECT_EQ(modal->parentWidget(), form.get());
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        // Equal smallest and largest sizes leave nothing to resize.
        EXPECT_EQ(modal->minimumSize(), modal->maximumSize());
        // QRect::center gives whole pixels: a frame covering columns 0 to 299 has its centre at
        // 149, not 149.5. The tolerance of two pixels below absorbs such rounding.
        const QPoint offset = modal->frameGeometry().center() - form->frameGeometry().center();
        EXPECT_LE(std::abs(offset.x()), 2);
        EXPECT_LE(std::abs(offset.y()), 2);
        modal->close();
    }));
}

TEST_F(AboutTest, OpensFromTheAccessKeyOfTheAboutButton) {
    bool shown = false;
    // The key only starts the click; the window comes up while the test waits.
    const bool seen = WithModal(
        [&] {
            TypeKey(Qt::Key_A, Qt::AltModifier);
            // Waiting here keeps events running until the second callback has set the flag.
            // Returning right after the key press would end this step before the click had opened
            // the window.
            EXPECT_TRUE(QTest::qWaitFor([&] { return shown; }));
        },
        [&](QWidget* modal) {
            EXPECT_NE(qobject_cast<frmAbout*>(modal), nullptr);
            shown = true;
            modal->close();
        });
    EXPECT_TRUE(seen);
    EXPECT_TRUE(testsupport::Soon([&] { return QApplication::activeModalWidget() == nullptr; }));
}

TEST_F(AboutTest, EnterTheOkButtonAndItsAccessKeyCloseItEscDoesNot) {
    struct Way {
        const char* name;
        std::function<void(QWidget*)> close;
    };
    const Way ways[] = {
        {"Enter", [](QWidget*) { TypeKey(Qt::Key_Return); }},
        {"keypad Enter", [](QWidget*) { TypeKey(Qt::Key_Enter); }},
        {"Alt+O", [](QWidget*) { TypeKey(Qt::Key_O, Qt::AltModifier); }},
        {"the OK button",
         [](QWidget* modal) {
             QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("cmdOK")),
                               Qt::LeftButton);
         }},
        {"the close box", [](QWidget* modal) { modal->windowHandle()->close(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        bool closed = false;
        ASSERT_TRUE(OpenAbout([&](QWidget* modal) {
            // Closing may delete the window, and a plain pointer would then dangle in the wait
            // below. QPointer turns null instead, which counts as closed.
            QPointer<QWidget> about(modal);
            way.close(modal);
            // Waits because an access key clicks its button with a delay, so the window can still
            // be open when the key press returns.
            closed = QTest::qWaitFor([&] { return about.isNull() || !about->isVisible(); });
        }));
        EXPECT_TRUE(closed);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(form->isVisible());
    }
}

TEST_F(AboutTest, EscLeavesItOpen) {
    bool stillOpen = false;
    ASSERT_TRUE(OpenAbout([&](QWidget* modal) {
        TypeKey(Qt::Key_Escape);
        QTest::qWait(300); // longer than an access key's animated click
        // Noted before the close on the next line, which would hide the window whatever Esc had
        // done.
        stillOpen = modal->isVisible();
        modal->close();
    }));
    EXPECT_TRUE(stillOpen);
    // Esc inside the About window did not reach the main window's exit button.
    EXPECT_TRUE(form->isVisible());
}

TEST_F(AboutTest, EveryOpeningShowsTheSame) {
    std::vector<AboutContent> openings;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(OpenAbout([&](QWidget* modal) {
            openings.push_back(Read(modal));
            modal->close();
        }));
    }
    ASSERT_EQ(openings.size(), 3u);
    // Two comparisons cover all three openings, since equality carries over from the first through
    // the second to the third.
    EXPECT_EQ(openings[0], openings[1]);
    EXPECT_EQ(openings[1], openings[2]);
    // The comparisons above would also pass if each opening showed the same icon, so its absence
    // is checked on its own.
    EXPECT_FALSE(openings[2].hasIcon);
}

TEST_F(AboutTest, HasNoIconEvenThoughItsOwnerHasOne) {
    // If the owner had no icon there would be nothing to inherit, and the checks below would prove
    // nothing.
    ASSERT_FALSE(form->windowIcon().isNull());
    // Lives on the stack although it has a parent: it is destroyed at the end of the test, before
    // the form, and so takes itself off the form's list of children. Running it directly instead
    // of through the button lets the same object be shown twice.
    frmAbout about(form.get());
    bool checked = false;
    WithModal([&] { about.exec(); },
              [&](QWidget* modal) {
                  EXPECT_EQ(modal, &about);
                  EXPECT_TRUE(modal->windowIcon().isNull());
                  ASSERT_NE(modal->windowHandle(), nullptr);
                  // The native window carries an icon of its own, so it is checked apart from the
                  // widget's.
                  EXPECT_TRUE(modal->windowHandle()->icon().isNull());
                  checked = true;
                  modal->close();
              });
    EXPECT_TRUE(checked);
    // Shown again, the same window again has no icon, even after one was set on it.
    about.setWindowIcon(resources::ProgramIcon());
    // Cleared again, or the first showing would vouch for the second.
    checked = false;
    WithModal([&] { about.exec(); },
              [&](QWidget* modal) {
                  EXPECT_TRUE(modal->windowIcon().isNull());
                  checked = true;
                  modal->close();
              });
    EXPECT_TRUE(checked);
}
