// The main window: its controls at creation, the layout its resize handler keeps, the keys, and
// how closing it ends the program.
#include "QtTestSupport.h"
#include "test_window_fixture.h"

#include "support_search.h"

#include "toolkit/Animation.h"
#include "toolkit/ImageCombo.h"
#include "toolkit/ImageList.h"
#include "toolkit/ListView.h"
#include "toolkit/StatusBar.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>

#include <vector>

using namespace window_test;

namespace {

using testsupport::Soon;

// Drives a live main window from the shared fixture and checks what a user would notice: where the
// controls stand, how the minimum size is held, where the focus goes, and what keys, clicks and
// closing do. Positions are compared in twips, with a fixed table for the creation size and with
// formulas over the current client area for other sizes. Tests of state set at construction skip
// Load(), geometry tests load and wait for exposure, and tests that type keys also wait for
// activation, because keys follow the focus. Helpers between the tests resize the window, name the
// focused control, fill the list and record what a row opens.
struct Placed {
    // The object name, by which the test finds the control; renaming a control therefore fails the
    // lookup before any number is compared.
    const char* name;
    // Left, top, width and height in twips, relative to the control's parent. The boxes and
    // buttons inside fam are thus measured from the frame's corner, not from the window's.
    Bounds bounds;
};

// Every control after the first layout at the creation size (client 7080 x 4590).
const Placed kFirstLayout[] = {
    {"cmdFind", {5780, 60, 1200, 350}},      {"cmdClear", {5780, 460, 1200, 350}},
    {"cmdAbout", {5780, 860, 1200, 350}},    {"cmdExit", {5780, 1260, 1200, 350}},
    {"aniVespra", {5780, 1665, 1200, 600}},  {"fam", {90, 180, 5530, 2145}},
    {"cboSearch", {990, 360, 4330, 300}},    {"icboDirs", {990, 780, 4330, 315}},
    {"chkSubs", {990, 1230, 1665, 285}},     {"cmdBrowse", {4220, 1230, 1100, 350}},
    {"chkLoadIcon", {990, 1530, 1665, 225}}, {"lvwList", {0, 2430, 7080, 1890}},
};

// What the resize handler makes of any client size the window accepts.
void ExpectLayoutFollowsClient(frmMain& form) {
    // Reads the client size afresh on each call, so the same check serves after a resize, a
    // maximise or a restore. The checks are non-fatal, so one run reports each control that is
    // off, not just the first.
    const double sw = form.ScaleWidth();
    const double sh = form.ScaleHeight();
    // The button column is 1200 wide and keeps 100 free at the right edge. At the creation width
    // that is 7080 - 1200 - 100 = 5780, the left value of the five column controls in
    // kFirstLayout.
    const double column = sw - 1200 - 100;
    for (QWidget* w : {static_cast<QWidget*>(form.cmdFind), static_cast<QWidget*>(form.cmdClear),
                       static_cast<QWidget*>(form.cmdAbout), static_cast<QWidget*>(form.cmdExit),
                       static_cast<QWidget*>(form.aniVespra)})
        EXPECT_NEAR(toolkit::Left(w), column, 0.01) << w->objectName().toStdString();
    // The frame starts at 90, so 250 less than the column leaves a gap of 160 before the buttons:
    // 90 + 5530 = 5620, and the column begins at 5780.
    EXPECT_NEAR(toolkit::Width(form.fam), column - 250, 0.01);
    // Both boxes start at 990 inside the frame and give up 1200 of its width: 5530 - 1200 = 4330.
    // They end at 5320, which leaves 210 to the frame's right edge.
    EXPECT_NEAR(toolkit::Width(form.cboSearch), column - 250 - 1200, 0.01);
    EXPECT_NEAR(toolkit::Width(form.icboDirs), column - 250 - 1200, 0.01);
    // The browse button is 1100 wide and right-aligned with the boxes above it: 990 + 4330 - 1100
    // = 4220, so it ends at 5320 as they do. A change to the width of the boxes has to move this
    // button too.
    EXPECT_NEAR(toolkit::Left(form.cmdBrowse), 990 + (column - 1450) - 1100, 0.01);
    EXPECT_NEAR(toolkit::Width(form.lvwList), sw, 0.01);
    // The 2700 is the 2430 above the list plus 270 for the status bar. At a client height of 4590
    // the list gets 1890 and ends at 4320, exactly where the bar begins.
    EXPECT_NEAR(toolkit::Height(form.lvwList), sh - 2700, 0.01);
    EXPECT_DOUBLE_EQ(toolkit::Top(form.lvwList), 2430);
    // The status bar stays docked at the bottom, full width.
    EXPECT_NEAR(toolkit::Top(form.sbarMain) + toolkit::Height(form.sbarMain), sh, 15);
    // The bar is allowed 15 twips of difference, one pixel at 96 dpi, where the controls above are
    // held to a hundredth of a twip.
    EXPECT_NEAR(toolkit::Width(form.sbarMain), sw, 15);
    EXPECT_DOUBLE_EQ(toolkit::Left(form.sbarMain), 0);
}

// Resizes the window as a user dragging its border would: to an outer size in twips.
void DragOuterSizeTo(frmMain& form, double outerWidth, double outerHeight) {
    // One resolution is used for both directions, so the helper relies on the horizontal and
    // vertical dpi being equal.
    const int dpi = form.logicalDpiX();
    // QWidget::resize() takes the client size without the frame, while the cases are written as
    // outer sizes. The frame is measured as outer minus client and taken off, so the numbers hold
    // whatever border the platform draws.
    const double frameW = form.OuterWidth() - form.ScaleWidth();
    const double frameH = form.OuterHeight() - form.ScaleHeight();
    form.resize(toolkit::TwipsToPixels(outerWidth - frameW, dpi),
                toolkit::TwipsToPixels(outerHeight - frameH, dpi));
    // Lets resize events and any work they post finish before the caller measures.
    QApplication::processEvents();
}

// Gives an empty string while nothing has the focus, so a caller polling for a name simply sees no
// match until the focus arrives.
QString FocusName() {
    QWidget* w = QApplication::focusWidget();
    // An editable combo box's line edit takes the keys on behalf of its box.
    if (w && w->parentWidget() && qobject_cast<QComboBox*>(w->parentWidget()))
        w = w->parentWidget();
    return w ? w->objectName() : QString();
}

} // namespace

TEST_F(WindowTest, FirstLayoutAtTheCreationSizeIsTheWorkedExample) {
    // Exposure is enough here, because geometry does not depend on the window being active.
    form->Load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_DOUBLE_EQ(form->ScaleWidth(), 7080);
    EXPECT_DOUBLE_EQ(form->ScaleHeight(), 4590);
    // These comparisons are exact, unlike those in ExpectLayoutFollowsClient. The table values are
    // whole multiples of 5 twips, and most sit on whole pixels at 96 dpi (15 twips each), but 1200
    // x 350 does not, so a layout that rounded to pixels would fail.
    for (const Placed& p : kFirstLayout) {
        SCOPED_TRACE(p.name);
        auto* w = form->findChild<QWidget*>(QLatin1String(p.name));
        ASSERT_NE(w, nullptr);
        const Bounds b = BoundsOf(w);
        EXPECT_DOUBLE_EQ(b.left, p.bounds.left);
        EXPECT_DOUBLE_EQ(b.top, p.bounds.top);
        EXPECT_DOUBLE_EQ(b.width, p.bounds.width);
        EXPECT_DOUBLE_EQ(b.height, p.bounds.height);
    }
    // The labels keep their corner and size themselves to their captions.
    for (int i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(toolkit::Left(form->lbl[i]), 210);
        EXPECT_DOUBLE_EQ(toolkit::Top(form->lbl[i]), i == 0 ? 420 : 840);
        // The width depends on the font in use, so it is compared with the label's own size hint
        // instead of a number from the table.
        EXPECT_EQ(form->lbl[i]->width(), form->lbl[i]->sizeHint().width());
    }
    EXPECT_DOUBLE_EQ(toolkit::Top(form->sbarMain), 4320);
    EXPECT_DOUBLE_EQ(toolkit::Width(form->sbarMain), 7080);
    // Runs the formulas on the same layout, which ties the fixed table and the general rule
    // together: if one is edited without the other, this test fails.
    ExpectLayoutFollowsClient(*form);
}

TEST_F(WindowTest, ControlsCarryTheirNamesCaptionsAndParents) {
    // One table serves push buttons and check boxes, since both are QAbstractButton. The
    // ampersands are part of the expected text: they define the access keys that later tests
    // press, such as Alt+X for the exit button.
    struct Named {
        const char* name;
        QString caption;
        bool insideFrame;
    };
    const Named named[] = {
        {"cmdFind", QStringLiteral("开始查找(&I)"), false},
        {"cmdClear", QStringLiteral("清除结果(&C)"), false},
        {"cmdAbout", QStringLiteral("关于(&A)"), false},
        {"cmdExit", QStringLiteral("退出(&X)"), false},
        {"chkSubs", QStringLiteral("包含子文件夹(&S)"), true},
        {"cmdBrowse", QStringLiteral("浏览(&B)..."), true},
        {"chkLoadIcon", QStringLiteral("获取文件图标(&G)"), true},
    };
    for (const Named& n : named) {
        SCOPED_TRACE(n.name);
        auto* button = form->findChild<QAbstractButton*>(QLatin1String(n.name));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), n.caption);
        // Compares two truth values, so a button wrongly placed inside the frame fails just as one
        // wrongly left outside does.
        EXPECT_EQ(button->parentWidget() == form->fam, n.insideFrame);
    }
    EXPECT_EQ(form->fam->title(), QStringLiteral("名称和位置"));
    EXPECT_EQ(form->lbl[0]->objectName(), QStringLiteral("lbl0"));
    EXPECT_EQ(form->lbl[1]->objectName(), QStringLiteral("lbl1"));
    EXPECT_EQ(form->lbl[0]->text(), QStringLiteral("名称(&N):"));
    EXPECT_EQ(form->lbl[1]->text(), QStringLiteral("搜索(&L):"));
    // The buddy is what makes a label's access key work: Alt+N goes to cboSearch and Alt+L to
    // icboDirs. Without it the underlined letter would lead nowhere.
    EXPECT_EQ(form->lbl[0]->buddy(), form->cboSearch);
    EXPECT_EQ(form->lbl[1]->buddy(), form->icboDirs);
    for (QWidget* w :
         {static_cast<QWidget*>(form->lbl[0]), static_cast<QWidget*>(form->lbl[1]),
          static_cast<QWidget*>(form->cboSearch), static_cast<QWidget*>(form->icboDirs)})
        EXPECT_EQ(w->parentWidget(), form->fam) << w->objectName().toStdString();
    for (const char* name : {"aniVespra", "fam", "lvwList", "sbarMain", "cboSearch", "icboDirs"})
        EXPECT_NE(form->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(form->findChild<toolkit::ImageList*>(QStringLiteral("imgDir")), form->imgDir);
    EXPECT_EQ(form->findChild<toolkit::ImageList*>(QStringLiteral("imgList")), form->imgList);
}

TEST_F(WindowTest, WindowIsASizableTopLevelWindowCentredOnTheScreen) {
    form->Load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vespra"));
    // The mask strips the hint bits and leaves the window type. Qt::Dialog contains the Qt::Window
    // bit, so testing that bit alone would also accept a dialog; the equality does not.
    EXPECT_EQ(form->windowFlags() & Qt::WindowType_Mask, Qt::Window);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(form->isModal());
    // QWIDGETSIZE_MAX is Qt's default and means that no maximum has been set.
    EXPECT_EQ(form->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    const QIcon icon = form->windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(32, 32).size(), QSize(32, 32));

    // Uses the area left free by panels and task bars, and the window with its frame. Two pixels
    // of slack absorb the rounding of centres and of the halved remainder.
    const QRect screen = form->screen()->availableGeometry();
    const QPoint offset = form->frameGeometry().center() - screen.center();
    EXPECT_LE(std::abs(offset.x()), 2);
    EXPECT_LE(std::abs(offset.y()), 2);
}

TEST_F(WindowTest, StartsEmptyWithSubfoldersOnIconsOffAndTheFocusInThePatternBox) {
    LoadAndActivate();
    EXPECT_EQ(form->cboSearch->currentText(), QString());
    EXPECT_EQ(form->cboSearch->count(), 0);
    EXPECT_EQ(form->icboDirs->Text(), QString());
    EXPECT_TRUE(form->chkSubs->isChecked());
    EXPECT_FALSE(form->chkLoadIcon->isChecked());
    EXPECT_EQ(form->lvwList->Count(), 0);
    EXPECT_EQ(form->sbarMain->PanelText(), QString());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vespra"));
    // The fixture creates the clip folder but puts no clip in it, so loading must succeed without
    // the animation. The closing test writes the clip first and expects the opposite.
    EXPECT_FALSE(form->blnAniLoaded);
    // The focus is polled for instead of read once, as it may settle after activation.
    ASSERT_TRUE(Soon([&] { return FocusName() == QStringLiteral("cboSearch"); }));

    // The drive list was filled from the fixture's mount table and left the text empty.
    ASSERT_EQ(form->icboDirs->count(), 1);
    EXPECT_EQ(form->icboDirs->itemText(0), QStringLiteral("/"));
}

// The window is never loaded here, so columns, pictures and colours must all be in place once the
// constructor has run.
TEST_F(WindowTest, ListStatusBarAndPicturesAreSetUp) {
    const QStringList headers = {QStringLiteral("名称"), QStringLiteral("所在文件夹"),
                                 QStringLiteral("大小"), QStringLiteral("类型"),
                                 QStringLiteral("修改时间")};
    // Widths in twips, in header order. Together they make 9300, more than the 7080 the list has
    // at the creation size. At 96 dpi the first column is 1500 / 15 = 100 pixels.
    const double widths[] = {1500, 4000, 1200, 800, 1800};
    QAbstractItemModel* model = form->lvwList->model();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->columnCount(), 5);
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headers[c]);
        const double twips =
            toolkit::PixelsToTwips(form->lvwList->header()->sectionSize(c), form->logicalDpiX());
        EXPECT_NEAR(twips, widths[c], 15); // one pixel
    }
    EXPECT_EQ(form->lvwList->SmallIcons(), form->imgList);

    // The pictures of the drive list, under their keys in their order; the icon list empty.
    const QStringList& keys = resources::PictureKeys();
    // The count is fatal and comes first; the loop then requires each key's index in the image
    // list to equal its place in PictureKeys(). Adding or reordering pictures has to be done on
    // both sides alike.
    ASSERT_EQ(keys.size(), 13);
    EXPECT_EQ(form->imgDir->Count(), 13);
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(form->imgDir->IndexOf(keys[i]), i) << keys[i].toStdString();
    EXPECT_EQ(form->imgDir->ImageSize(), QSize(16, 16));
    EXPECT_EQ(form->imgList->Count(), 0);
    // With no pictures in it, the icon list must not yet have settled on a picture size.
    EXPECT_TRUE(form->imgList->ImageSize().isEmpty());
    const QColor mask(192, 192, 192);
    const QColor window = QApplication::palette().color(QPalette::Base);
    for (toolkit::ImageList* list : {form->imgDir, form->imgList}) {
        EXPECT_EQ(list->MaskColor(), mask);
        EXPECT_EQ(list->BackColor(), window);
    }
    EXPECT_EQ(form->icboDirs->Images(), form->imgDir);
}

TEST_F(WindowTest, TheListTheStatusBarAndTheFolderBoxUseTheNinePointFont) {
    for (QWidget* w : {static_cast<QWidget*>(form->lvwList), static_cast<QWidget*>(form->sbarMain),
                       static_cast<QWidget*>(form->icboDirs)}) {
        SCOPED_TRACE(w->objectName().toStdString());
        const QFont f = w->font();
        EXPECT_EQ(f.family(), QStringLiteral("宋体"));
        EXPECT_EQ(f.pointSize(), 9);
        EXPECT_EQ(f.weight(), QFont::Normal);
        EXPECT_FALSE(f.italic());
        EXPECT_FALSE(f.underline());
        EXPECT_FALSE(f.strikeOut());
    }
    // The other controls keep the window's font.
    for (QWidget* w : {static_cast<QWidget*>(form->cmdFind), static_cast<QWidget*>(form->cboSearch),
                       static_cast<QWidget*>(form->fam)})
        EXPECT_EQ(w->font(), form->font()) << w->objectName().toStdString();
}

TEST_F(WindowTest, TabVisitsTheControlsInTheirTabOrder) {
    LoadAndActivate();
    ASSERT_TRUE(Soon([&] { return FocusName() == QStringLiteral("cboSearch"); }));
    // The start, cboSearch, is the last entry: ten presses visit nine other controls and must come
    // back, which shows that the tab chain is closed and has no extra stop.
    const QStringList expected = {"icboDirs", "chkSubs",  "cmdBrowse",   "lvwList",  "cmdFind",
                                  "cmdExit",  "cmdAbout", "chkLoadIcon", "cmdClear", "cboSearch"};
    QStringList seen;
    for (int i = 0; i < expected.size(); ++i) {
        // The receiver is looked up again for each press because the previous one moved the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << FocusName();
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(WindowTest, LabelsFrameAnimationAndStatusBarNeverTakeTheFocus) {
    for (QWidget* w : {static_cast<QWidget*>(form->lbl[0]), static_cast<QWidget*>(form->lbl[1]),
                       static_cast<QWidget*>(form->fam), static_cast<QWidget*>(form->aniVespra),
                       static_cast<QWidget*>(form->sbarMain)})
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
}

// Dragging the border: below 7200 x 4800 (outer) the offending side springs back, exactly
// 7200 or 4800 stays, and the controls follow the client area every time.
TEST_F(WindowTest, ResizingKeepsTheMinimumOuterSizeOnTheOffendingSideOnly) {
    form->Load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    struct Case {
        double width, height;             // dragged to
        double expectWidth, expectHeight; // outer size afterwards
    };
    // The cases run on one window, each starting from the size the last one left. A height forced
    // to 4800 in one row must not stick in the next: after 5000 x 2400 becomes 7200 x 4800, the
    // window must still grow to 9000 in height.
    const Case cases[] = {
        {6000, 6000, 7200, 6000}, // too narrow
        {9000, 3000, 9000, 4800}, // too low
        {5000, 2400, 7200, 4800}, // both
        {7200, 4800, 7200, 4800}, // exactly the minimum
        {7200, 9000, 7200, 9000}, {9000, 4800, 9000, 4800}, {10500, 7500, 10500, 7500}, // larger
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        DragOuterSizeTo(*form, c.width, c.height);
        EXPECT_DOUBLE_EQ(form->OuterWidth(), c.expectWidth);
        EXPECT_DOUBLE_EQ(form->OuterHeight(), c.expectHeight);
        ExpectLayoutFollowsClient(*form);
    }
}

// The window system holds the minimum (its frame counted), so a drag stops there; a size it
// gives all the same (a window manager that ignores the hint) still springs back.
TEST_F(WindowTest, TheWindowSystemIsToldTheMinimumOuterSize) {
    form->Load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const int dpi = form->logicalDpiX();
    const double frameW = form->OuterWidth() - form->ScaleWidth();
    const double frameH = form->OuterHeight() - form->ScaleHeight();
    // Qt's minimum size excludes the frame, so the frame is subtracted before converting to
    // pixels. With no frame at 96 dpi it would be 480 x 320.
    const QSize minimum(toolkit::TwipsToPixels(7200 - frameW, dpi),
                        toolkit::TwipsToPixels(4800 - frameH, dpi));
    ASSERT_NE(form->windowHandle(), nullptr);
    EXPECT_EQ(form->windowHandle()->minimumSize(), minimum);
    EXPECT_EQ(form->minimumSize(), minimum);

    // Far below the minimum both ways; QWidget::resize() itself clamps to the minimum size, so
    // this shows that the hint alone yields exactly 7200 x 4800.
    form->resize(100, 100);
    EXPECT_EQ(form->size(), minimum);
    EXPECT_DOUBLE_EQ(form->OuterWidth(), 7200);
    EXPECT_DOUBLE_EQ(form->OuterHeight(), 4800);

    for (const QSize given : {QSize(200, 500), QSize(700, 150)}) {
        // Reports a new geometry as the platform would, which gets round the clamp in
        // QWidget::resize() and puts the window's own correction to work. At 96 dpi, 200 x 500 is
        // 3000 x 7500 twips: the width must return to 7200 while the height stays at 7500 plus the
        // frame. The second size, 700 x 150, is the reverse case. Synchronous delivery has the
        // event handled before the call returns.
        QWindowSystemInterface::handleGeometryChange<QWindowSystemInterface::SynchronousDelivery>(
            form->windowHandle(), QRect(form->windowHandle()->position(), given));
        QApplication::processEvents();
        EXPECT_DOUBLE_EQ(form->OuterWidth(),
                         std::max(7200.0, toolkit::PixelsToTwips(given.width(), dpi) + frameW));
        EXPECT_DOUBLE_EQ(form->OuterHeight(),
                         std::max(4800.0, toolkit::PixelsToTwips(given.height(), dpi) + frameH));
        ExpectLayoutFollowsClient(*form);
    }
}

TEST_F(WindowTest, SettingTheOuterSizeLaysTheWindowOutAtOnce) {
    form->Load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->SetOuterWidth(9000);
    // No events are processed between the setter and this check, so the layout has to be done by
    // the time SetOuterWidth() returns.
    ExpectLayoutFollowsClient(*form);
    form->SetOuterHeight(4000); // springs back inside the nested run
    EXPECT_DOUBLE_EQ(form->OuterHeight(), 4800);
    ExpectLayoutFollowsClient(*form);
}

TEST_F(WindowTest, MaximisedTheColumnSitsAtTheRightAndTheListFillsTheWidth) {
    form->Load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->showMaximized();
    ASSERT_TRUE(Soon([&] { return form->isMaximized(); }));
    // The maximised state can be reported before the new size arrives, so the width is waited for
    // separately; otherwise the old layout might be measured.
    ASSERT_TRUE(Soon([&] { return form->ScaleWidth() > 7080; }));
    ExpectLayoutFollowsClient(*form);
    // The status panel stretches with the bar.
    auto* panel = form->sbarMain->findChild<QLabel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry(), form->sbarMain->rect());
    form->showNormal();
    ASSERT_TRUE(Soon([&] { return !form->isMaximized(); }));
    ExpectLayoutFollowsClient(*form);
}

TEST_F(WindowTest, MinimisingAndRestoringKeepsTheLayout) {
    form->Load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->showMinimized();
    ASSERT_TRUE(Soon([&] { return form->isMinimized(); }));
    // The platform may report any size while minimised, also one below the minimum or a client
    // area too low for the list: nothing breaks, nothing is shown.
    for (const QSize size : {QSize(0, 0), QSize(100, 20), form->size()}) {
        // The event only claims the size: the widget's real size stays as it is, and sendEvent()
        // runs the handler at once. If 20 pixels were taken as the client height, that would be
        // 300 twips at 96 dpi, and the list rule would give 300 - 2700 = -2400, which must cause
        // neither a crash nor a message box.
        QResizeEvent event(size, form->size());
        QApplication::sendEvent(form.get(), &event);
    }
    EXPECT_TRUE(form->isMinimized());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    form->showNormal();
    ASSERT_TRUE(Soon([&] { return !form->isMinimized(); }));
    // The false sizes sent while minimised must leave no trace: the client area is back at its
    // creation size and the button column at 5780.
    EXPECT_DOUBLE_EQ(form->ScaleWidth(), 7080);
    EXPECT_DOUBLE_EQ(form->ScaleHeight(), 4590);
    ExpectLayoutFollowsClient(*form);
    EXPECT_DOUBLE_EQ(toolkit::Left(form->cmdFind), 5780);
}

TEST_F(WindowTest, EnterClicksFindAlsoFromThePatternBoxWithoutAddingToItsList) {
    LoadAndActivate();
    // The spy keeps counting through the whole test, so the expected totals below run 1, 2, 3, and
    // a key that clicked twice would break a later step.
    QSignalSpy clicks(form->cmdFind, &QPushButton::clicked);

    // Both boxes empty: the click happens and changes nothing.
    TypeKey(Qt::Key_Return);
    ASSERT_TRUE(Soon([&] { return clicks.count() == 1; }));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vespra"));
    EXPECT_EQ(form->sbarMain->PanelText(), QString());
    EXPECT_EQ(form->cboSearch->count(), 0);
    EXPECT_EQ(form->lvwList->Count(), 0);

    // A pattern but no folder: still a click, still nothing, and the box keeps its list empty.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("*.txt"));
    TypeKey(Qt::Key_Enter);
    ASSERT_TRUE(Soon([&] { return clicks.count() == 2; }));
    // An editable QComboBox by default adds its text to the list on Enter. The count staying at 0
    // while the text remains shows that this does not happen here.
    EXPECT_EQ(form->cboSearch->count(), 0);
    EXPECT_EQ(form->cboSearch->currentText(), QStringLiteral("*.txt"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vespra"));

    // From the folder box too.
    form->icboDirs->setFocus();
    TypeKey(Qt::Key_Return);
    ASSERT_TRUE(Soon([&] { return clicks.count() == 3; }));
    EXPECT_EQ(form->icboDirs->count(), 1);
}

TEST_F(WindowTest, LabelAccessKeysMoveTheFocusToTheirBoxes) {
    LoadAndActivate();
    // The pattern box has the focus after loading, so it is moved away first; otherwise the first
    // Alt+N would prove nothing.
    form->chkSubs->setFocus();
    ASSERT_TRUE(Soon([&] { return FocusName() == QStringLiteral("chkSubs"); }));
    TypeKey(Qt::Key_N, Qt::AltModifier);
    ASSERT_TRUE(Soon([&] { return FocusName() == QStringLiteral("cboSearch"); }));
    TypeKey(Qt::Key_L, Qt::AltModifier);
    ASSERT_TRUE(Soon([&] { return FocusName() == QStringLiteral("icboDirs"); }));
    TypeKey(Qt::Key_N, Qt::AltModifier);
    ASSERT_TRUE(Soon([&] { return FocusName() == QStringLiteral("cboSearch"); }));
    EXPECT_TRUE(form->chkSubs->isChecked()); // nothing was toggled on the way
}

TEST_F(WindowTest, CheckBoxAccessKeysToggleThem) {
    LoadAndActivate();
    // The boxes start in opposite states, subfolders on and icons off, so the two steps cover
    // switching off as well as switching on.
    TypeKey(Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(Soon([&] { return !form->chkSubs->isChecked(); }));
    TypeKey(Qt::Key_G, Qt::AltModifier);
    ASSERT_TRUE(Soon([&] { return form->chkLoadIcon->isChecked(); }));
}

// Every way of closing the window ends the program at once, results listed or not.
TEST_F(WindowTest, ClosingTheWindowInAnyWayEndsTheProgram) {
    struct Way {
        const char* name;
        std::function<void(frmMain&)> close;
    };
    const Way ways[] = {
        {"Esc", [](frmMain&) { TypeKey(Qt::Key_Escape); }},
        {"Esc from the list",
         [](frmMain& f) {
             f.lvwList->setFocus();
             TypeKey(Qt::Key_Escape);
         }},
        {"the close box", [](frmMain& f) { f.windowHandle()->close(); }},
        {"the exit button", [](frmMain& f) { QTest::mouseClick(f.cmdExit, Qt::LeftButton); }},
        {"Alt+X", [](frmMain&) { TypeKey(Qt::Key_X, Qt::AltModifier); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Each way needs its own window, since the last one has been closed. The new form is built
        // before the assignment destroys the old one.
        form = NewForm();
        // The clip has to exist before loading so that the animation is really running;
        // blnAniLoaded turning false afterwards then shows that closing released it.
        ASSERT_TRUE(WriteFile(ClipPath(), MakeClip()));
        LoadAndActivate();
        EXPECT_TRUE(form->blnAniLoaded);
        ASSERT_GT(form->lvwList->AddRow("report.txt"), 0);
        form->lvwList->AddSubItem(1, "/docs/");

        frmMain& f = *form;
        // The close runs from inside the event loop, because ending the program means ending that
        // loop. The result is true only if the loop left with 0 before the helper's timeout.
        EXPECT_TRUE(ProgramEndsAfter([&f, &way] { way.close(f); }));
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(form->blnAniLoaded);
    }
}

TEST_F(WindowTest, ClosingWithAnotherTopLevelWindowOpenClosesThatOneToo) {
    LoadAndActivate();
    // A window with no parent, so nothing in Qt's ownership closes it along with the main window;
    // the main window has to do so itself.
    QWidget other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    frmMain& f = *form;
    EXPECT_TRUE(ProgramEndsAfter([&f] { f.windowHandle()->close(); }));
    EXPECT_FALSE(other.isVisible());
}

TEST_F(WindowTest, AClosedWindowOutsideTheEventLoopLeavesLaterModalWindowsWorking) {
    LoadAndActivate();
    form->close(); // nothing to end: no event loop runs
    EXPECT_FALSE(form->isVisible());
    auto second = NewForm();
    second->Load();
    // The click returns once the modal window has closed. A quit request left over from the first
    // window could end the dialog's own loop early, so the callback waits 50 ms and checks that
    // the dialog is still up before closing it.
    bool opened = WithModal([&] { QMetaObject::invokeMethod(second->cmdAbout, "click"); },
                            [](QWidget* modal) {
                                QTest::qWait(50);
                                EXPECT_TRUE(modal->isVisible());
                                modal->close();
                            });
    EXPECT_TRUE(opened);
}

namespace {

// Counts the times a widget is shown.
class ShowCounter : public QObject {
public:
    // The filter is installed but the watched widget does not own it; QObject removes it when the
    // counter is destroyed, so a counter can live for a single loop pass.
    explicit ShowCounter(QWidget* watched) { watched->installEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            ++shown;
        // False passes the event on, so counting does not alter how the widget behaves.
        return false;
    }
};

// A point of a row in the window's coordinates, for events that come through the window.
QPoint RowInWindow(const frmMain& form, int row) {
    // The row's centre is in the viewport's coordinates, while the mouse events are sent to the
    // window, so the point is mapped through the widgets in between.
    return form.lvwList->viewport()->mapTo(&form, searchtest::RowCenter(form, row));
}

// Three rows in one folder, none of them selected.
void FillThreeRows(frmMain& form) {
    // Besides a plain name there is one with a space and non-ASCII characters, and one with the
    // lone byte E9, which is not valid UTF-8. Opening must hand over the same name by either
    // route.
    for (const char* name : {"a.txt", "空 格.txt", "c\xe9.txt"}) {
        const int row = form.lvwList->AddRow(name);
        ASSERT_GT(row, 0);
        form.lvwList->AddSubItem(row, "/docs/");
    }
    ASSERT_EQ(form.lvwList->Count(), 3);
}

// What a double-click on the row opens.
std::vector<std::string> OpenedByDoubleClick(frmMain& form, int row) {
    // The catcher lives for this call alone, so what the double-click opens does not mix with what
    // the menu opens later.
    searchtest::OpenCatcher catcher;
    searchtest::DoubleClickRow(form, row);
    return catcher.opened;
}

} // namespace

// The result list's menu, for keyboard users above all: the Menu key, Shift+F10 and a
// right-click on a row each open it once, with 打开 ready for Enter; 打开 opens that row's file
// as a double-click on it does.
TEST_F(WindowTest, TheListsMenuOpensTheRowAsADoubleClickDoes) {
    struct Way {
        const char* name;
        int row;
        std::function<void(frmMain&, int row)> open;
        bool byKey;
    };
    const auto selectAndFocus = [](frmMain& f, int row) {
        f.lvwList->setFocus();
        f.lvwList->SelectRow(row);
    };
    const Way ways[] = {
        {"the Menu key", 1,
         [&](frmMain& f, int row) {
             selectAndFocus(f, row);
             QTest::keyClick(f.windowHandle(), Qt::Key_Menu);
         },
         true},
        // On X the key comes first as a request for a menu, then as a key.
        {"the Menu key as X delivers it", 2,
         [&](frmMain& f, int row) {
             selectAndFocus(f, row);
             const QPoint pointer(5, 5);
             // The request is marked as not coming from the mouse, yet carries a pointer position
             // far from the row. The menu must go to the row regardless, and the key press that
             // follows must not open it a second time.
             QWindowSystemInterface::handleContextMenuEvent(f.windowHandle(), false, pointer,
                                                            f.mapToGlobal(pointer), {});
             QWindowSystemInterface::handleKeyEvent(f.windowHandle(), QEvent::KeyPress,
                                                    Qt::Key_Menu, {});
             QWindowSystemInterface::handleKeyEvent(f.windowHandle(), QEvent::KeyRelease,
                                                    Qt::Key_Menu, {});
             QApplication::processEvents();
         },
         true},
        {"Shift+F10", 3,
         [&](frmMain& f, int row) {
             selectAndFocus(f, row);
             QTest::keyClick(f.windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
         },
         true},
        // The click selects the row it is on, whichever was selected before.
        {"a right-click", 2,
         [&](frmMain& f, int row) {
             // Row 1 is selected on purpose, so the later check for row 2 shows that the
             // right-click moved the selection.
             selectAndFocus(f, 1);
             QTest::mouseClick(f.windowHandle(), Qt::RightButton, {}, RowInWindow(f, row));
         },
         false},
    };
    LoadAndActivate();
    FillThreeRows(*form);
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Taken from a real double-click on the same row, so the test needs no fixed idea of how
        // the opened path is spelled.
        const std::vector<std::string> expected = OpenedByDoubleClick(*form, way.row);
        ASSERT_EQ(expected.size(), 1u);
        // Rows count from 1, so 0 names none. This undoes the selection left by the double-click,
        // and each way has to select its row itself.
        form->lvwList->SelectRow(0);

        ShowCounter shows(form->mnuList);
        way.open(*form, way.row);
        ASSERT_TRUE(Soon([&] { return form->mnuList->isVisible(); }));
        // Gives a second, late menu the chance to appear before the shows are counted.
        QApplication::processEvents();
        EXPECT_EQ(shows.shown, 1);
        EXPECT_EQ(QApplication::activePopupWidget(), form->mnuList);
        EXPECT_EQ(form->lvwList->SelectedRow(), way.row);
        ASSERT_EQ(form->mnuList->actions().size(), 1);
        EXPECT_EQ(form->mnuOpen->text(), QStringLiteral("打开(&O)"));
        EXPECT_EQ(form->mnuList->activeAction(), form->mnuOpen);
        // The menu stands at the row: under the pointer, or for a key below the row's start.
        const QRect row = QRect(
            form->lvwList->viewport()->mapToGlobal(
                form->lvwList->visualRect(form->lvwList->model()->index(way.row - 1, 0)).topLeft()),
            form->lvwList->visualRect(form->lvwList->model()->index(way.row - 1, 0)).size());
        const QPoint corner = form->mnuList->geometry().topLeft();
        if (way.byKey) {
            EXPECT_GE(corner.y(), row.top());
            // The bottom of a QRect is its last pixel row, so the extra 1 also admits a menu
            // placed directly beneath. For a row from 100 to 119, the menu's top may lie from 100
            // to 120.
            EXPECT_LE(corner.y(), row.bottom() + 1);
        } else {
            EXPECT_EQ(corner, form->mapToGlobal(RowInWindow(*form, way.row)));
        }

        searchtest::OpenCatcher catcher;
        QTest::keyClick(form->windowHandle(), Qt::Key_Return); // the menu has the keys now
        ASSERT_TRUE(Soon([&] { return !form->mnuList->isVisible(); }));
        EXPECT_EQ(catcher.opened, expected);
    }
}

TEST_F(WindowTest, TheMenusAccessKeyOpensTheRowAndEscClosesOnlyTheMenu) {
    LoadAndActivate();
    FillThreeRows(*form);
    const std::vector<std::string> expected = OpenedByDoubleClick(*form, 2);
    form->lvwList->setFocus();
    form->lvwList->SelectRow(2);
    {
        searchtest::OpenCatcher catcher;
        QTest::keyClick(form->windowHandle(), Qt::Key_Menu);
        ASSERT_TRUE(Soon([&] { return form->mnuList->isVisible(); }));
        // Inside an open menu the letter works without Alt; it comes from the (&O) in the action's
        // caption.
        QTest::keyClick(form->windowHandle(), Qt::Key_O);
        ASSERT_TRUE(Soon([&] { return !form->mnuList->isVisible(); }));
        EXPECT_EQ(catcher.opened, expected);
    }
    {
        searchtest::OpenCatcher catcher;
        QTest::keyClick(form->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
        ASSERT_TRUE(Soon([&] { return form->mnuList->isVisible(); }));
        QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(Soon([&] { return !form->mnuList->isVisible(); }));
        EXPECT_TRUE(form->isVisible()); // Esc went to the menu, not to 退出
        EXPECT_TRUE(catcher.opened.empty());
    }
}

// No menu where there is no row: nothing selected for the keys, empty space for the mouse.
TEST_F(WindowTest, TheListsMenuNeedsARow) {
    LoadAndActivate();
    ShowCounter shows(form->mnuList);
    form->lvwList->setFocus();
    // Three states are tried by key and mouse: an empty list, rows with none selected, and a click
    // below the last row. The counter runs through them all, so a menu that opened and closed
    // again would still be noticed.
    QTest::keyClick(form->windowHandle(), Qt::Key_Menu);
    QTest::keyClick(form->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    FillThreeRows(*form);
    QTest::keyClick(form->windowHandle(), Qt::Key_Menu);
    const QRect rows = form->lvwList->visualRect(form->lvwList->model()->index(2, 0));
    // Index 2 is the last row, and the point lies two row heights under its bottom edge, well
    // inside the empty space. With rows 20 high ending at 59, that is y = 99.
    const QPoint below = form->lvwList->viewport()->mapTo(
        form.get(), QPoint(rows.left() + 5, rows.bottom() + 2 * rows.height()));
    QTest::mouseClick(form->windowHandle(), Qt::RightButton, {}, below);
    QApplication::processEvents();
    EXPECT_EQ(shows.shown, 0);
    EXPECT_FALSE(form->mnuList->isVisible());
}

// Enter on a selected row still searches: it clicks 开始查找 and opens nothing.
TEST_F(WindowTest, EnterOnASelectedRowClicksFindAndOpensNothing) {
    LoadAndActivate();
    FillThreeRows(*form);
    form->lvwList->setFocus();
    form->lvwList->SelectRow(1);
    QSignalSpy clicks(form->cmdFind, &QPushButton::clicked);
    searchtest::OpenCatcher catcher;
    QTest::keyClick(form->windowHandle(), Qt::Key_Return);
    // The keypad's Enter is a different key code from Return, so both are pressed and two clicks
    // are expected in total.
    QTest::keyClick(form->windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(Soon([&] { return clicks.count() == 2; }));
    EXPECT_TRUE(catcher.opened.empty());
    EXPECT_FALSE(form->mnuList->isVisible());
}
