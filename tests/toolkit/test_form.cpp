/*
 * Drives real Qt widgets with simulated input to check how a toolkit window treats Enter, Esc,
 * access keys, closing, blocked input and sizes in twips. The keyboard and closing tests build one
 * small window, usually make it active, send keys or call a closing method, then read click spies
 * and the counters raised by its overridden handlers. A close that goes through must run the
 * unload handler exactly once, and a refused one must not run it. The size tests compare twip
 * values with the pixels Qt reports, using the window's own dpi.
 */
#include "QtTestSupport.h"
#include "toolkit/Form.h"
#include "toolkit/ImageCombo.h"
#include "toolkit/Twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace toolkit;

namespace {

using testsupport::Soon;

// No button's click is connected to anything, so a click shows only in a test's spy and can't
// close the window. The controls are children of the form, which deletes them, so the raw pointers
// are good as long as the form lives.
class TestForm : public Form {
public:
    // Controls sit at fixed pixel places without a layout, so a test can aim a mouse click at a
    // control's geometry. With withCancel false, cancel stays null and must not be used.
    explicit TestForm(bool withCancel = true)
        : Form(nullptr, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
        edit = new QLineEdit(this);
        edit->setGeometry(10, 10, 100, 20);
        combo = MakeEditableCombo(this);
        combo->setGeometry(10, 40, 100, 22);
        check = new QCheckBox(QStringLiteral("选项(&S)"), this);
        check->setGeometry(10, 70, 100, 20);
        ok = new QPushButton(QStringLiteral("开始查找(&I)"), this);
        ok->setGeometry(150, 10, 80, 24);
        other = new QPushButton(QStringLiteral("关于(&A)"), this);
        other->setGeometry(150, 40, 80, 24);
        label = new QLabel(QStringLiteral("名称(&N):"), this);
        label->setGeometry(10, 100, 60, 20);
        target = new QLineEdit(this);
        target->setGeometry(80, 100, 100, 20);
        // A label takes no focus of its own: its access key, Alt+N, passes the focus to this
        // field.
        label->setBuddy(target);
        SetDefaultButton(ok);
        if (withCancel) {
            cancel = new QPushButton(QStringLiteral("退出(&X)"), this);
            cancel->setGeometry(150, 70, 80, 24);
            SetCancelButton(cancel);
        }
        // Wide and high enough for every control (they end at x 230 and y 120), so that clicks
        // sent through the window can reach them.
        resize(300, 200);
    }

    QLineEdit* edit;
    QComboBox* combo;
    QCheckBox* check;
    QPushButton* ok;
    QPushButton* other;
    QPushButton* cancel = nullptr;
    QLabel* label;
    QLineEdit* target;
    int unloads = 0;
    int resizes = 0;

protected:
    void OnUnload() override { ++unloads; }
    void OnResize() override { ++resizes; }
};

// Keyboard focus counts only in an active window, so tests that type or check focus start here. A
// fatal failure leaves only this function: the test is marked failed but runs on.
void ShowActive(QWidget& w) {
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

} // namespace

TEST(Form, EnterClicksTheDefaultButtonFromALineEdit) {
    TestForm form;
    ShowActive(form);
    QSignalSpy clicks(form.ok, &QPushButton::clicked);
    form.edit->setFocus();
    QTest::keyClick(form.edit, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1);
    // Enter on the keypad is a key of its own in Qt, apart from Return, so it needs its own check.
    // The spy keeps counting: 2 is one more click.
    QTest::keyClick(form.edit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks.count(), 2);
    // A check box does not take Enter either.
    QTest::keyClick(form.check, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 3);
}

TEST(Form, EnterInAnEditableComboClicksDefaultAndAddsNothing) {
    TestForm form;
    ShowActive(form);
    QSignalSpy clicks(form.ok, &QPushButton::clicked);
    form.combo->setFocus();
    QTest::keyClicks(form.combo->lineEdit(), QStringLiteral("*.txt"));
    QTest::keyClick(form.combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1);
    // An editable QComboBox by default adds the typed text to its list on Return; the count of 0
    // shows that this is switched off here.
    EXPECT_EQ(form.combo->count(), 0);
    EXPECT_EQ(form.combo->currentText(), QStringLiteral("*.txt"));
}

TEST(Form, AFocusedButtonTakesItsOwnEnter) {
    TestForm form;
    ShowActive(form);
    QSignalSpy okClicks(form.ok, &QPushButton::clicked);
    QSignalSpy otherClicks(form.other, &QPushButton::clicked);
    form.other->setFocus();
    QTest::keyClick(form.other, Qt::Key_Return);
    EXPECT_EQ(otherClicks.count(), 1);
    EXPECT_EQ(okClicks.count(), 0);
}

TEST(Form, DisabledDefaultButtonIsNotClicked) {
    TestForm form;
    ShowActive(form);
    QSignalSpy clicks(form.ok, &QPushButton::clicked);
    form.ok->setEnabled(false);
    QTest::keyClick(form.edit, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 0);
}

TEST(Form, EscClicksTheCancelButton) {
    TestForm form;
    ShowActive(form);
    QSignalSpy clicks(form.cancel, &QPushButton::clicked);
    QTest::keyClick(form.edit, Qt::Key_Escape);
    EXPECT_EQ(clicks.count(), 1);
    // The text field inside the combo box lies one level deeper than edit, and Esc must get from
    // there to the form as well.
    QTest::keyClick(form.combo->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(clicks.count(), 2);
    // Only the button's handler closes anything.
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.unloads, 0);
}

TEST(Form, WithoutACancelButtonEscDoesNothing) {
    TestForm form(false);
    ShowActive(form);
    QTest::keyClick(form.edit, Qt::Key_Escape);
    // A plain QDialog rejects itself on Esc, which would hide it. Both ways are tried: from a
    // child and on the window itself.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.unloads, 0);
}

TEST(Form, AccessKeysClickButtonsAndLabelsMoveFocusToTheirBuddy) {
    TestForm form;
    ShowActive(form);
    QSignalSpy clicks(form.ok, &QPushButton::clicked);
    QTest::keyClick(&form, Qt::Key_I, Qt::AltModifier);
    // A QPushButton pressed by its access key first plays the press and reports the click a moment
    // later, so the count can't be read at once.
    ASSERT_TRUE(Soon([&] { return clicks.count() == 1; }));
    form.edit->setFocus();
    QTest::keyClick(&form, Qt::Key_N, Qt::AltModifier);
    ASSERT_TRUE(Soon([&] { return form.target->hasFocus(); }));
}

TEST(Form, CloseBoxRunsUnloadAndHides) {
    TestForm form;
    ShowActive(form);
    EXPECT_TRUE(form.close());
    EXPECT_EQ(form.unloads, 1);
    EXPECT_FALSE(form.isVisible());
}

TEST(Form, RejectClosesThroughUnloadToo) {
    TestForm form;
    ShowActive(form);
    // reject() is virtual, so a call through the base class still reaches whatever the form puts
    // in its place.
    static_cast<QDialog&>(form).reject(); // what a button box or the platform calls
    EXPECT_EQ(form.unloads, 1);
    EXPECT_FALSE(form.isVisible());
}

TEST(Form, AcceptAndDoneCloseThroughUnloadAndEndExecWithTheirResult) {
    // Accepted is 1 and goes through accept(); 7 is neither Accepted nor Rejected, so getting it
    // back shows that done() passes on a number of the caller's choice.
    for (const int result : {int(QDialog::Accepted), 7}) {
        TestForm form;
        // exec() doesn't return until the window is closed, so the call is queued beforehand and
        // runs inside its event loop. With the form as context, the timer is dropped if the form
        // goes first.
        QTimer::singleShot(0, &form, [&form, result] {
            if (result == QDialog::Accepted)
                form.accept();
            else
                form.done(result);
        });
        EXPECT_EQ(form.exec(), result);
        EXPECT_EQ(form.unloads, 1);
        EXPECT_FALSE(form.isVisible());
    }
    // Disabled, the window stays.
    TestForm form;
    ShowActive(form);
    form.setEnabled(false);
    form.accept();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.unloads, 0);
}

TEST(Form, DisabledWindowIgnoresClose) {
    TestForm form;
    ShowActive(form);
    form.setEnabled(false);
    // close() answers false when the window refuses the close event; the unload handler must not
    // have run by then.
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.unloads, 0);
    form.setEnabled(true);
    EXPECT_TRUE(form.close());
    EXPECT_EQ(form.unloads, 1);
}

// Blocked, the window drops what the user does (sent through the window, as a display does it)
// but looks as it did; unblocked, it takes input again.
TEST(Form, ABlockedWindowTakesNoInputAndKeepsItsLook) {
    TestForm form;
    ShowActive(form);
    form.edit->setFocus();
    QSignalSpy clicks(form.ok, &QPushButton::clicked);
    // Input sent to the QWindow is routed by Qt to the focused control or the one under the mouse,
    // where a block can stop it. The handle exists only once the window has been created natively,
    // hence after the show.
    QWindow* const shown = form.windowHandle();
    // Runs twice, blocked and unblocked. When let through, each control keeps a trace: the text
    // "a", one click, a checked box. The last click lands in target, so the final focus is known
    // wherever Tab went.
    const auto act = [&] {
        QTest::keyClick(shown, 'a');
        QTest::keyClick(shown, Qt::Key_Return); // the default button
        QTest::keyClick(shown, Qt::Key_Tab);    // the focus
        QTest::mouseClick(shown, Qt::LeftButton, {}, form.check->geometry().center());
        QTest::mouseClick(shown, Qt::LeftButton, {}, form.target->geometry().center());
    };

    form.SetInputBlocked(true);
    EXPECT_TRUE(form.InputBlocked());
    act();
    EXPECT_EQ(form.edit->text(), QString());
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_FALSE(form.check->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), form.edit);
    EXPECT_FALSE(form.close());
    EXPECT_EQ(form.unloads, 0);
    // isEnabled() is false for every child of a disabled window, so this loop also notices a block
    // made by disabling the form, which would grey its controls.
    for (QWidget* w : form.findChildren<QWidget*>()) {
        EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className();
    }

    form.SetInputBlocked(false);
    act();
    // One "a", not two: keys dropped during the block are not kept and delivered later.
    EXPECT_EQ(form.edit->text(), QStringLiteral("a"));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(form.check->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), form.target);
    EXPECT_TRUE(form.close());
    EXPECT_EQ(form.unloads, 1);
}

// Text an input method commits (typed Chinese, say) is not a key event: it comes to the focused
// control as an event of its own, and a blocked window drops it too.
TEST(Form, ABlockedWindowTakesNoTextFromAnInputMethod) {
    TestForm form;
    ShowActive(form);
    // The combo box has the focus on behalf of its text field and hands it such text.
    const std::pair<QWidget*, QLineEdit*> targets[] = {{form.edit, form.edit},
                                                       {form.combo, form.combo->lineEdit()}};
    for (const auto& [focused, edit] : targets) {
        SCOPED_TRACE(focused->metaObject()->className());
        focused->setFocus();
        // The commit goes to whatever object has the focus at that moment, so the focus must have
        // arrived before anything is sent.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusObject() == focused; }));
        const auto commit = [] {
            QInputMethodEvent event;
            event.setCommitString(QStringLiteral("中文"));
            // As the input method delivers it: to the focused object, through the application.
            QCoreApplication::sendEvent(QGuiApplication::focusObject(), &event);
        };
        form.SetInputBlocked(true);
        commit();
        EXPECT_EQ(edit->text(), QString());
        form.SetInputBlocked(false);
        commit();
        EXPECT_EQ(edit->text(), QStringLiteral("中文"));
    }
}

// A focused button takes Enter, yet the default button stays the named one: that is the one a
// screen reader is told of.
TEST(Form, TheDefaultButtonStaysTheNamedOneWhileAnotherHasTheFocus) {
    TestForm form;
    ShowActive(form);
    EXPECT_TRUE(form.ok->isDefault());
    // In a QDialog an auto-default button becomes the default while it has the focus; here ok must
    // keep that role in every round. The hasFocus() check makes sure that the focus really moved.
    for (QPushButton* focused : {form.other, form.cancel, form.ok}) {
        SCOPED_TRACE(focused->text().toStdString());
        focused->setFocus();
        ASSERT_TRUE(focused->hasFocus());
        EXPECT_TRUE(form.ok->isDefault());
        EXPECT_EQ(form.other->isDefault(), false);
        EXPECT_EQ(form.cancel->isDefault(), false);
    }
    QSignalSpy okClicks(form.ok, &QPushButton::clicked);
    QSignalSpy otherClicks(form.other, &QPushButton::clicked);
    form.other->setFocus();
    QTest::keyClick(form.windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(otherClicks.count(), 1);
    EXPECT_EQ(okClicks.count(), 0);
}

TEST(Form, ModalExecEndsWhenClosedAndRunsUnload) {
    TestForm form;
    QTimer::singleShot(0, &form, [&form] { form.close(); });
    form.exec();
    EXPECT_EQ(form.unloads, 1);
    EXPECT_FALSE(form.isVisible());
}

namespace {

// Keeps a minimum width as the main window does, by setting the outer width from inside the
// resize handler, and records how the runs nest.
class MinimumForm : public Form {
public:
    MinimumForm() : Form(nullptr, Qt::Window) {}
    // Two entries for each run of the handler, with the nesting depth and the client width in
    // pixels.
    std::vector<std::string> log;
    int depth = 0;
    double minimum = 4500;

protected:
    // Setting the outer width resizes the window and so enters this handler again before the first
    // run is done. The second run finds the minimum met and sets nothing, which ends the recursion
    // at depth 2.
    void OnResize() override {
        ++depth;
        log.push_back("enter " + std::to_string(depth) + " " + std::to_string(width()));
        if (OuterWidth() < minimum)
            SetOuterWidth(minimum);
        log.push_back("leave " + std::to_string(depth) + " " + std::to_string(width()));
        --depth;
    }
};

} // namespace

TEST(Form, SettingTheOuterWidthRaisesTheResizeHandlerAtOnce) {
    MinimumForm form;
    form.resize(400, 300);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const int minimumPixels = TwipsToPixels(4500, form.logicalDpiX());
    // Drops the entries left by the first resize and the show, so that only the next resize is
    // compared.
    form.log.clear();
    form.resize(100, 300);
    // The frame counts as at least 120 twips, 8 pixels at 96 dpi. There 4500 twips are 300 pixels,
    // so a frame of 8 leaves a client width of 292.
    const int frame = std::max(form.frameGeometry().width() - form.width(),
                               TwipsToPixels(120, form.logicalDpiX()));
    // The nested pair stands inside the outer one, and "leave 1" already has the new width. A
    // resize handled later would put "leave 1" before the second "enter".
    const std::vector<std::string> expected = {
        "enter 1 100",
        "enter 2 " + std::to_string(minimumPixels - frame),
        "leave 2 " + std::to_string(minimumPixels - frame),
        "leave 1 " + std::to_string(minimumPixels - frame),
    };
    EXPECT_EQ(form.log, expected);
    EXPECT_EQ(form.OuterWidth(), 4500);
}

TEST(Form, OuterAndClientSizesInTwips) {
    TestForm form;
    form.SetClientSize(7080, 4590);
    const int dpiX = form.logicalDpiX();
    const int dpiY = form.logicalDpiY();
    EXPECT_EQ(form.width(), TwipsToPixels(7080, dpiX));
    EXPECT_EQ(form.height(), TwipsToPixels(4590, dpiY));
    EXPECT_DOUBLE_EQ(form.ScaleWidth(), PixelsToTwips(form.width(), dpiX));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.SetOuterHeight(4800);
    EXPECT_EQ(form.OuterHeight(), 4800);
    // For heights the least frame is 210 twips: 14 pixels at 96 dpi, of the 320 that 4800 twips
    // make.
    const int frame =
        std::max(form.frameGeometry().height() - form.height(), TwipsToPixels(210, dpiY));
    EXPECT_EQ(form.height() + frame, TwipsToPixels(4800, dpiY));
    EXPECT_GE(form.resizes, 1);
}

// A platform frame thinner than a designed window's (4 pixels a side, a 6-pixel caption at
// 96 dpi) still counts as that frame: the client area of creation is the minimum window's.
TEST(Form, AThinFrameCountsAsTheDesignedOne) {
    TestForm form;
    form.SetClientSize(7080, 4590);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The figures below hold only with a frame no wider than the designed one, 8 pixels for both
    // sides, so a wider one ends the test here.
    ASSERT_LE(form.frameGeometry().width() - form.width(), 8);
    // 7080 + 120 = 7200 and 4590 + 210 = 4800. The other way round, an outer width of 7500 leaves
    // 7380.
    EXPECT_EQ(form.OuterWidth(), 7200);
    EXPECT_EQ(form.OuterHeight(), 4800);
    form.SetOuterWidth(7500);
    EXPECT_EQ(form.ScaleWidth(), 7380);
}

TEST(Form, OuterSizeCountsTheFrameAlreadyBeforeTheFirstShow) {
    TestForm form;
    form.SetClientSize(7080, 4590);
    // Taken before the show, when the platform has given the window no frame yet; the difference
    // must not jump afterwards, or a position worked out from the outer size would be off.
    const double frameBefore = form.OuterWidth() - form.ScaleWidth();
    const double heightFrameBefore = form.OuterHeight() - form.ScaleHeight();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_DOUBLE_EQ(form.OuterWidth() - form.ScaleWidth(), frameBefore);
    EXPECT_DOUBLE_EQ(form.OuterHeight() - form.ScaleHeight(), heightFrameBefore);
}

TEST(Form, CentredOnTheScreenByItsOuterSize) {
    TestForm form;
    form.SetClientSize(7080, 4590);
    form.CenterOnScreen();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect area = form.screen()->availableGeometry();
    const QPoint offset = form.frameGeometry().center() - area.center();
    // QRect::center() rounds to whole pixels, so an even and an odd size can lie one pixel apart
    // though centred.
    EXPECT_LE(std::abs(offset.x()), 1);
    EXPECT_LE(std::abs(offset.y()), 1);
}
