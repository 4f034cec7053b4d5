// The search command and the two search runs, driven through the window as a user does it.

#include "support_search.h"

#include "TestSupport.h"

#include "engine/mVespra.h"
#include "engine/readers/FolderReaders.h"
#include "toolkit/Animation.h"
#include "toolkit/ImageCombo.h"
#include "toolkit/ImageList.h"
#include "toolkit/ListView.h"
#include "toolkit/StatusBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include <sys/resource.h>

using namespace searchtest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The text set once the search has its files and the list starts to fill. Tests use it as the
// border between the names of the folders and the summary.
const QString kFilling = QStringLiteral("正在将查找到的文件信息添加到列表中...");

// root: a.txt b.log
//   sub/: c.txt
//     deep/: d.txt e.TXT
//   other/: f.dat
//   .hidden/: g.txt (never searched)
class SearchCommand : public ::testing::Test {
protected:
    // The counts expected throughout follow from this tree: "*.*" with subfolders finds 6 files
    // and 3 folders, "*.txt" finds 4 files because e.TXT matches regardless of case, and "*.txt"
    // in the root alone finds 1. Another file or folder here shifts those numbers in many tests.
    void SetUp() override {
        tree.MakeFile("a.txt", 10);
        tree.MakeFile("b.log", 20);
        tree.MakeDir("sub");
        tree.MakeFile("sub/c.txt", 30);
        tree.MakeDir("sub/deep");
        tree.MakeFile("sub/deep/d.txt", 40);
        tree.MakeFile("sub/deep/e.TXT", 50);
        tree.MakeDir("other");
        tree.MakeFile("other/f.dat", 60);
        tree.MakeDir(".hidden");
        tree.MakeFile(".hidden/g.txt", 70);
    }

    // Joins the folder column, which ends in a separator, with the name column. As a set it drops
    // the order and would hide a row listed twice, so tests that care about either compare
    // sequences instead.
    std::set<std::string> ShownPaths() const {
        std::set<std::string> paths;
        for (const auto& row : ShownRows(*window)) {
            paths.insert(row[1] + row[0]);
        }
        return paths;
    }

    // Declared before the window, so the window is destroyed first and the tree is still there
    // while it goes.
    FixtureTree tree;
    TestWindow window;
};

// Compares the number of files but asks of the seconds only that they have two decimals, since
// they differ from run to run. "1个文件被找到，使用0.03秒。" passes for 1 file.
bool IsFlatSummary(const QString& text, int files) {
    static const QRegularExpression re(
        QStringLiteral("^(\\d+)个文件被找到，使用\\d+\\.\\d\\d秒。$"));
    const auto m = re.match(text);
    return m.hasMatch() && m.captured(1).toInt() == files;
}

// The summary of a subfolder search also counts folders, without the start folder: sub, sub/deep
// and other make 3. The space before that number belongs to the text and is matched literally.
bool IsTreeSummary(const QString& text, int files, int folders) {
    static const QRegularExpression re(
        QStringLiteral("^(\\d+)个文件被找到，查找 (\\d+)个目录，使用\\d+\\.\\d\\d秒。$"));
    const auto m = re.match(text);
    return m.hasMatch() && m.captured(1).toInt() == files && m.captured(2).toInt() == folders;
}

} // namespace

TEST_F(SearchCommand, FlatSearchListsTheFolderAloneAndSetsItsTexts) {
    StatusRecorder status(*window);
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), false);

    // Start, filling, summary: a search of one folder names no folders in between. The size is
    // asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(status.Texts().size(), 3);
    EXPECT_EQ(status.Texts()[0], QStringLiteral("开始查找文件:*.txt..."));
    EXPECT_EQ(status.Texts()[1], kFilling);
    EXPECT_TRUE(IsFlatSummary(status.Texts()[2], 1)) << status.Texts()[2].toStdString();
    EXPECT_EQ(window->sbarMain->PanelText(), status.Texts()[2]);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("查找文件:*.txt..."));
    EXPECT_EQ(ShownPaths(), std::set<std::string>{tree.PathOf("a.txt")});
}

TEST_F(SearchCommand, StarDotStarWithSubfoldersTakesTheSingleWalk) {
    StatusRecorder status(*window);
    // Spaces around "*.*" still take the single walk; the texts keep them.
    RunSearch(*window, tree.RootText(), QStringLiteral("  *.*  "), true);

    // Still three texts although three subfolders were walked. The single walk does not name the
    // folders it enters, which is what tells it apart from the two passes that other patterns
    // take.
    ASSERT_EQ(status.Texts().size(), 3);
    EXPECT_EQ(status.Texts()[0], QStringLiteral("开始查找文件:  *.*  ..."));
    EXPECT_EQ(status.Texts()[1], kFilling);
    EXPECT_TRUE(IsTreeSummary(status.Texts()[2], 6, 3)) << status.Texts()[2].toStdString();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("查找文件:  *.*  ..."));
    EXPECT_EQ(ShownPaths(),
              (std::set<std::string>{tree.PathOf("a.txt"), tree.PathOf("b.log"),
                                     tree.PathOf("sub/c.txt"), tree.PathOf("sub/deep/d.txt"),
                                     tree.PathOf("sub/deep/e.TXT"), tree.PathOf("other/f.dat")}));
}

// What the status bar shows, as painted: its text at each paint, and when.
class PaintedTexts : public QObject {
public:
    // The filter needs no removal: Qt drops it when this object is destroyed, so an instance can
    // live on a test's stack while the label lives on.
    explicit PaintedTexts(QLabel* panel) : m_panel(panel) { panel->installEventFilter(this); }
    struct Painted {
        QString text;
        std::chrono::steady_clock::time_point at;
    };
    // Each text once, in the order first painted.
    std::vector<Painted> Distinct() const {
        // Merges neighbours only: paints of A, A, B, A give A, B, A. A folder that came back on
        // screen later would therefore show up as an extra entry in the comparison.
        std::vector<Painted> distinct;
        for (const Painted& p : m_painted) {
            if (distinct.empty() || distinct.back().text != p.text) {
                distinct.push_back(p);
            }
        }
        return distinct;
    }

protected:
    // Takes the label's text at the moment of the paint and returns false, so the event goes on
    // and the label still draws itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_panel && event->type() == QEvent::Paint) {
            m_painted.push_back({m_panel->text(), std::chrono::steady_clock::now()});
        }
        return false;
    }

private:
    QLabel* m_panel;
    std::vector<Painted> m_painted;
};

// The folder pass names each folder as it reads it: on a file system slow enough to see them,
// every folder is painted once, in the order gathered, before the list fills; and the seconds
// the summary gives are those of the search, the reading of the folders included.
TEST_F(SearchCommand, TheFolderPassShowsEachFolderAsItReadsIt) {
    // The expected names come from a separate walk of the same tree, made before the delay is
    // installed. The typed folder comes first without its slash, then the gathered ones; the
    // collection counts from 1.
    PathCollection gathered;
    mVespra::WalkFolderTree(tree.Root(), "*.*", nullptr, &gathered, true, false);
    QStringList expected{QStringLiteral("搜索目录:") + tree.RootText()};
    for (std::size_t i = 1; i <= gathered.Count(); ++i) {
        expected.append(QStringLiteral("搜索目录:") + QString::fromUtf8(gathered.Item(i)));
    }

    // One reader, each folder taking 150 ms: the walk waits for every folder in its turn.
    const enginetest::ScopedEnv oneReader("VESPRA_READERS", "1");
    platform::FolderReaders::SetBeforeRead(
        [](std::string_view) { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
    auto* panel = window->sbarMain->findChild<QLabel*>();
    ASSERT_NE(panel, nullptr);
    PaintedTexts painted(panel);
    const auto clicked = std::chrono::steady_clock::now();
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), true);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
    // The hook belongs to the whole program and not to this window, so left in place it would slow
    // the searches of later tests too.
    platform::FolderReaders::SetBeforeRead({});

    QStringList folders;
    bool filled = false;
    for (const auto& p : painted.Distinct()) {
        if (p.text == kFilling) {
            filled = true;
        } else if (p.text.startsWith(QStringLiteral("搜索目录:"))) {
            // The names belong to the folder pass; one painted after the filling text would mean
            // that the pictures lag behind the search.
            EXPECT_FALSE(filled) << "named after the list started to fill: "
                                 << p.text.toStdString();
            if (folders.isEmpty()) {
                // The start folder has to be on screen within 300 ms of the click, the time of two
                // folder reads, so it cannot have waited for the whole pass.
                EXPECT_LT(p.at - clicked, std::chrono::milliseconds(300));
            }
            folders.append(p.text);
        }
    }
    EXPECT_EQ(folders, expected);
    EXPECT_TRUE(filled);

    static const QRegularExpression seconds(QStringLiteral("使用([0-9.]+)秒。$"));
    const QRegularExpressionMatch match = seconds.match(window->sbarMain->PanelText());
    ASSERT_TRUE(match.hasMatch()) << window->sbarMain->PanelText().toStdString();
    // The measured time also covers typing into the boxes, so the summary need only reach 70
    // percent of it. With one reader, the root and three subfolders alone take 4 x 150 = 600 ms; a
    // clock started after the folder pass would fall well short.
    EXPECT_GE(match.captured(1).toDouble(), 0.7 * elapsed);
}

TEST_F(SearchCommand, OtherPatternsListEveryGatheredFolderInTurn) {
    StatusRecorder status(*window);
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), true);

    // The folders in the order the walk gathers them, the typed folder first and as typed.
    PathCollection gathered;
    mVespra::WalkFolderTree(tree.Root(), "*.*", nullptr, &gathered, true, false);
    QStringList expected{QStringLiteral("开始查找文件:*.txt..."),
                         QStringLiteral("搜索目录:") + tree.RootText()};
    for (std::size_t i = 1; i <= gathered.Count(); ++i) {
        expected.append(QStringLiteral("搜索目录:") + QString::fromUtf8(gathered.Item(i)));
    }
    // The expected list holds the start text, the typed folder and three gathered folders, five in
    // all; the filling text and the summary make seven. Asserted because the lines below index by
    // these sizes.
    ASSERT_EQ(status.Texts().size(), expected.size() + 2);
    EXPECT_EQ(status.Texts().mid(0, expected.size()), expected);
    EXPECT_EQ(gathered.Count(), 3u);
    // Index 2 is the first gathered folder. Gathered names end in a slash, while the typed one at
    // index 1 stays as it was typed.
    for (qsizetype i = 2; i < expected.size(); ++i) {
        EXPECT_TRUE(status.Texts()[i].endsWith(QLatin1Char('/')))
            << status.Texts()[i].toStdString();
    }
    EXPECT_EQ(status.Texts()[expected.size()], kFilling);
    EXPECT_TRUE(IsTreeSummary(status.Texts().back(), 4, 3)) << status.Texts().back().toStdString();
    EXPECT_EQ(ShownPaths(), (std::set<std::string>{tree.PathOf("a.txt"), tree.PathOf("sub/c.txt"),
                                                   tree.PathOf("sub/deep/d.txt"),
                                                   tree.PathOf("sub/deep/e.TXT")}));
}

TEST_F(SearchCommand, TwoPassFindsADeepFileExactlyOnce) {
    // The folder is typed with a trailing slash here, and "d*" fits the folder "deep" as well as
    // d.txt. One row must come out: folders are not listed as hits, and a file found twice would
    // show as a second row.
    RunSearch(*window, tree.RootText() + QStringLiteral("/"), QStringLiteral("d*"), true);
    EXPECT_THAT(ShownColumn(*window, 0), ElementsAre("d.txt"));
    EXPECT_TRUE(IsTreeSummary(window->sbarMain->PanelText(), 1, 3));
}

TEST_F(SearchCommand, RowsComeInTheOrderTheWalkFoundThem) {
    RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), true);
    // The order of names inside a folder depends on the file system, so the expectation is taken
    // from a walk of the same tree and not written out by hand.
    PathCollection files;
    PathCollection folders;
    mVespra::WalkFolderTree(tree.Root(), "*.*", &files, &folders, false, true);
    std::vector<std::string> expected;
    for (std::size_t i = 1; i <= files.Count(); ++i) {
        expected.emplace_back(files.Item(i));
    }
    std::vector<std::string> shown;
    for (const auto& row : ShownRows(*window)) {
        shown.push_back(row[1] + row[0]);
    }
    EXPECT_EQ(shown, expected);
}

TEST_F(SearchCommand, AFolderWithoutSubfoldersCountsZeroWithItsLeadingSpace) {
    // The folder "other" holds one file and no subfolder. The start folder is not counted, so the
    // summary says 0 folders even though one was read.
    RunSearch(*window, QString::fromStdString(tree.PathOf("other")), QStringLiteral("*.*"), true);
    EXPECT_TRUE(IsTreeSummary(window->sbarMain->PanelText(), 1, 0));
    EXPECT_TRUE(window->sbarMain->PanelText().contains(QStringLiteral("查找 0个目录")));
}

TEST_F(SearchCommand, AMissingFolderFindsNothingAndStillSummarises) {
    for (bool subs : {false, true}) {
        StatusRecorder status(*window);
        RunSearch(*window, tree.RootText() + QStringLiteral("/nowhere"), QStringLiteral("*.txt"),
                  subs);
        // The two kinds of search set different numbers of texts, so the filling text and the
        // summary are found by counting from the end. Three is the least that makes this indexing
        // valid.
        ASSERT_GE(status.Texts().size(), 3);
        EXPECT_EQ(status.Texts()[status.Texts().size() - 2], kFilling);
        if (subs) {
            EXPECT_TRUE(IsTreeSummary(status.Texts().back(), 0, 0));
        } else {
            EXPECT_TRUE(IsFlatSummary(status.Texts().back(), 0));
        }
        EXPECT_EQ(window->lvwList->Count(), 0);
    }
}

TEST_F(SearchCommand, EmptyOrBlankInputsChangeNothing) {
    // A finished search comes first, so that title, summary, history and rows all hold something
    // that a wrongly accepted input would change.
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), false);
    const QString caption = window->windowTitle();
    const QString summary = window->sbarMain->PanelText();
    const int history = window->cboSearch->count();
    const auto rows = ShownRows(*window);

    struct Case {
        QString pattern;
        QString folder;
    };
    // Where a pattern is given it is "*.log", not the "*.txt" of the first search: had it run,
    // title, history and rows would all differ. The cases cover an empty box, a blank one, and
    // both blank at once.
    const Case cases[] = {
        {QString(), tree.RootText()},
        {QStringLiteral("   "), tree.RootText()},
        {QStringLiteral("*.log"), QString()},
        {QStringLiteral("*.log"), QStringLiteral("    ")},
        {QStringLiteral("  "), QStringLiteral("  ")},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, so that an empty list of texts speaks for this click
        // alone.
        StatusRecorder status(*window);
        RunSearch(*window, c.folder, c.pattern, false);
        EXPECT_TRUE(status.Texts().isEmpty()) << c.pattern.toStdString();
        EXPECT_EQ(window->windowTitle(), caption);
        EXPECT_EQ(window->sbarMain->PanelText(), summary);
        EXPECT_EQ(window->cboSearch->count(), history);
        EXPECT_EQ(ShownRows(*window), rows);
        EXPECT_TRUE(window->isEnabled());
    }
}

TEST_F(SearchCommand, HistoryGrowsByOneUntrimmedItemPerSearch) {
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), false);
    RunSearch(*window, tree.RootText(), QStringLiteral(" *.log "), false);
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), false);
    // Repeated patterns are neither merged nor moved to the front: "*.txt" stands at 0 and again
    // at 2, and the spaces of " *.log " survive between them.
    ASSERT_EQ(window->cboSearch->count(), 3);
    EXPECT_EQ(window->cboSearch->itemText(0), QStringLiteral("*.txt"));
    EXPECT_EQ(window->cboSearch->itemText(1), QStringLiteral(" *.log "));
    EXPECT_EQ(window->cboSearch->itemText(2), QStringLiteral("*.txt"));
    EXPECT_EQ(window->cboSearch->currentText(), QStringLiteral("*.txt"));
}

TEST_F(SearchCommand, SpacesAroundAFlatPatternStayInTheTextsAndTheListing) {
    StatusRecorder status(*window);
    RunSearch(*window, tree.RootText(), QStringLiteral(" *.log"), false);
    // value(0) gives an empty text when nothing was recorded, so a search that never started fails
    // the comparison and does not read past the end of the list.
    EXPECT_EQ(status.Texts().value(0), QStringLiteral("开始查找文件: *.log..."));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("查找文件: *.log..."));
}

TEST_F(SearchCommand, EnterInThePatternBoxStartsTheSearch) {
    TypePattern(*window, QStringLiteral("*.log"));
    TypeFolder(*window, tree.RootText());
    SetChecked(window->chkSubs, false);
    window->cboSearch->lineEdit()->setFocus();
    QTest::keyClick(window->cboSearch->lineEdit(), Qt::Key_Return);
    // The search has ended once its summary shows and the window takes input again.
    ASSERT_TRUE(testsupport::Soon([&] {
        return IsFlatSummary(window->sbarMain->PanelText(), 1) && window->cmdFind->isEnabled();
    }));
    EXPECT_THAT(ShownColumn(*window, 0), ElementsAre("b.log"));
    EXPECT_EQ(window->cboSearch->count(), 1);
}

TEST_F(SearchCommand, TheNextSearchSwitchesSortingOff) {
    RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), true);
    // Turns sorting on, which the second search has to undo. The assertion after it makes sure
    // that there is something to undo.
    ClickHeader(*window, 1);
    ASSERT_TRUE(window->lvwList->Sorted());
    RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), true);
    EXPECT_FALSE(window->lvwList->Sorted());

    // The flag being off is not enough: rows added while sorting was still on would stand in
    // sorted order. The names are therefore compared with the order of a separate walk.
    PathCollection files;
    mVespra::WalkFolderTree(tree.Root(), "*.*", &files, nullptr, false, false);
    std::vector<std::string> expected;
    for (std::size_t i = 1; i <= files.Count(); ++i) {
        expected.push_back(mVespra::GetFileName(files.Item(i)));
    }
    EXPECT_EQ(ShownColumn(*window, 0), expected);
}

TEST_F(SearchCommand, TheWindowIsBusyDuringTheRunAndIdleAfter) {
    // The starting values are the opposite of what a busy window must show, and the button list
    // starts empty, so the checks below fail if the hook never ran.
    struct Seen {
        std::vector<bool> buttons;
        bool hourglass = false;
        bool sorted = true;
        bool iconsBound = true;
        int images = -1;
        int rows = -1;
    } seen;
    // Called when the search has its files and before the first row goes in, so the counts of rows
    // and pictures show whether the earlier results were cleared.
    window->onBeforeFill = [&] {
        seen = Seen{}; // what the last search saw
        for (QPushButton* b : {window->cmdFind, window->cmdClear, window->cmdAbout,
                               window->cmdBrowse, window->cmdExit}) {
            seen.buttons.push_back(b->isEnabled());
        }
        seen.hourglass = QApplication::overrideCursor() &&
                         QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        seen.sorted = window->lvwList->Sorted();
        seen.iconsBound = window->lvwList->SmallIcons() != nullptr;
        seen.images = window->imgList->Count();
        seen.rows = window->lvwList->Count();
    };
    // A previous search with icons leaves rows, pictures and a bound list behind.
    RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), true, true);
    // Sorting is switched on and icons were loaded, so the second search starts from the state
    // furthest from the one it has to set up.
    ClickHeader(*window, 2);
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), false, false);

    EXPECT_THAT(seen.buttons, ElementsAre(false, false, false, false, false));
    EXPECT_TRUE(seen.hourglass);
    EXPECT_FALSE(seen.sorted);
    EXPECT_FALSE(seen.iconsBound);
    EXPECT_EQ(seen.images, 0);
    EXPECT_EQ(seen.rows, 0);

    EXPECT_TRUE(window->isEnabled());
    for (QPushButton* b : {window->cmdFind, window->cmdClear, window->cmdAbout, window->cmdBrowse,
                           window->cmdExit}) {
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The darkest pixel of a widget as the screen shows it: its text.
int DarkestLightness(const QWidget* widget) {
    // Reads the pixels from the screen instead of rendering the widget. Rendering would draw it
    // anew and so hide that the screen still holds an old or greyed picture.
    const QWidget* top = widget->window();
    const QRect area(widget->mapTo(top, QPoint(0, 0)), widget->size());
    const QImage shown =
        top->screen()
            ->grabWindow(top->winId(), area.x(), area.y(), area.width(), area.height())
            .toImage();
    // Starts at white, the upper end of the scale, so pixels can only lower it. An empty picture
    // leaves 255, which fails the comparisons against a dark text colour.
    int darkest = 255;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            darkest = std::min(darkest, QColor(shown.pixel(x, y)).lightness());
        }
    }
    return darkest;
}

TEST_F(SearchCommand, TheBusyWindowGreysOnlyItsFiveButtons) {
    window->lvwList->setFocus();
    std::vector<bool> buttons;
    std::vector<std::string> greyed;
    int statusDarkest = 255;
    window->onFolderEntered = [&](std::string_view) {
        // One look is enough: later folders return here, so the lists keep a single snapshot of
        // five buttons.
        if (!buttons.empty()) {
            return;
        }
        for (QPushButton* b : {window->cmdFind, window->cmdClear, window->cmdAbout,
                               window->cmdBrowse, window->cmdExit}) {
            buttons.push_back(b->isEnabled());
        }
        QWidget* const normal[] = {window.get(),     window->fam,      window->cboSearch,
                                   window->icboDirs, window->chkSubs,  window->chkLoadIcon,
                                   window->lvwList,  window->sbarMain, window->lbl[0],
                                   window->lbl[1]};
        for (QWidget* w : normal) {
            // The palette is asked as well as the flag, because its colour group decides the
            // colours a control is drawn with.
            if (!w->isEnabled() || w->palette().currentColorGroup() == QPalette::Disabled) {
                greyed.push_back(w->objectName().toStdString());
            }
        }
        // Brings pending paints to the screen before it is read. User input is left out, so that
        // nothing can act on the window in the middle of the hook.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        statusDarkest = DarkestLightness(window->sbarMain);
    };
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), true);

    EXPECT_THAT(buttons, ElementsAre(false, false, false, false, false));
    EXPECT_THAT(greyed, ElementsAre());
    // The status text is drawn in the normal text colour, not the disabled one.
    const QPalette palette = window->sbarMain->palette();
    EXPECT_LT(statusDarkest, palette.color(QPalette::Disabled, QPalette::WindowText).lightness());
    // Smoothed letters may leave no pixel in the full text colour, so 40 of 255 steps lighter is
    // still accepted: with black text, a darkest pixel of 40 passes and 41 does not.
    EXPECT_LE(statusDarkest,
              palette.color(QPalette::Active, QPalette::WindowText).lightness() + 40);
}

TEST_F(SearchCommand, KeysAndClicksOnTheBoxesAndTheListDoNotActWhileBusy) {
    bool sent = false;
    QWidget* focusBefore = nullptr;
    QWidget* focusMeanwhile = nullptr;
    window->onFolderEntered = [&](std::string_view) {
        if (sent) {
            return;
        }
        sent = true;
        focusBefore = QApplication::focusWidget();
        // As a user makes them: through the window, at the places of the controls.
        QWindow* const shown = window->windowHandle();
        const auto click = [&](QWidget* w, QPoint at = {}) {
            const QPoint where = at.isNull() ? w->rect().center() : at;
            QTest::mouseClick(shown, Qt::LeftButton, {}, w->mapTo(window.get(), where));
        };
        const auto type = [&](const char* text) {
            for (const char* c = text; *c != '\0'; ++c) {
                QTest::keyClick(shown, *c);
            }
        };
        type("xyz");
        QTest::keyClick(shown, Qt::Key_Backspace);
        click(window->cboSearch);
        type("/elsewhere");
        QTest::keyClick(shown, Qt::Key_Down, Qt::AltModifier); // would open the box's list
        click(window->chkSubs);
        click(window->chkLoadIcon);
        // A click would give the list the focus, Tab and Alt+N would move it on.
        click(window->lvwList->viewport());
        QTest::keyClick(shown, Qt::Key_Tab);
        QTest::keyClick(shown, Qt::Key_N, Qt::AltModifier);
        QTest::keyClick(shown, Qt::Key_Space);
        click(window->lvwList->header()->viewport(), QPoint(10, 5));
        focusMeanwhile = QApplication::focusWidget();
    };
    TypePattern(*window, QStringLiteral("*.*"));
    TypeFolder(*window, tree.RootText());
    SetChecked(window->chkSubs, true);
    window->icboDirs->lineEdit()->setFocus();
    QTest::keyClick(window->icboDirs->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::Soon([&] {
        return IsTreeSummary(window->sbarMain->PanelText(), 6, 3) && window->cmdFind->isEnabled();
    }));

    ASSERT_TRUE(sent);
    EXPECT_EQ(focusMeanwhile, focusBefore);
    EXPECT_EQ(window->cboSearch->currentText(), QStringLiteral("*.*"));
    EXPECT_EQ(window->icboDirs->Text(), tree.RootText());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(window->chkSubs->isChecked());
    EXPECT_FALSE(window->chkLoadIcon->isChecked());
    EXPECT_FALSE(window->lvwList->Sorted());
    EXPECT_EQ(window->cboSearch->count(), 1);
    // And afterwards the boxes take input again.
    QTest::keyClicks(window->icboDirs->lineEdit(), QStringLiteral("x"));
    EXPECT_EQ(window->icboDirs->Text(), tree.RootText() + QStringLiteral("x"));
}

TEST_F(SearchCommand, TheClipPlaysOnlyWhileSearching) {
    ASSERT_TRUE(testsupport::WriteFile(window.ClipFolder() + QStringLiteral("/vespra.avi"),
                                       testsupport::MakeClip(16, 16, 4)));
    // Loaded a second time, because the clip folder was still empty when the test window first
    // loaded.
    window->Load();
    ASSERT_TRUE(window->blnAniLoaded);
    bool playing = false;
    // Sampled inside the run, as afterwards the clip has already stopped.
    window->onBeforeFill = [&] { playing = window->aniVespra->IsPlaying(); };
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), false);
    EXPECT_TRUE(playing);
    EXPECT_FALSE(window->aniVespra->IsPlaying());
}

TEST_F(SearchCommand, WithoutAClipTheSearchRunsTheSame) {
    ASSERT_FALSE(window->blnAniLoaded);
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), false);
    EXPECT_FALSE(window->aniVespra->IsPlaying());
    EXPECT_TRUE(IsFlatSummary(window->sbarMain->PanelText(), 1));
}

TEST_F(SearchCommand, AFailureInsideARunLeavesTheWindowUsableAndSaysWhatFailed) {
    ASSERT_TRUE(testsupport::WriteFile(window.ClipFolder() + QStringLiteral("/vespra.avi"),
                                       testsupport::MakeClip(16, 16, 4)));
    window->Load();
    ASSERT_TRUE(window->blnAniLoaded);

    // A failure on the window's thread, or on a reader (it reaches the window through the pool).
    struct Case {
        const char* name;
        std::function<void()> fail;
        // Picks both the hook and the kind of search. A reader's failure is raised through
        // SetBeforeRead in a subfolder search; the others are raised on the window's thread before
        // the list fills, in a search of one folder.
        bool onAReader;
        QString expected; // the whole text of the message and of the status bar
    };
    const Case cases[] = {
        {"standard exception", [] { throw std::runtime_error("disk on fire"); }, false,
         QStringLiteral("查找文件时出错：disk on fire")},
        {"anything else", [] { throw 42; }, false, QStringLiteral("查找文件时出错：未知错误")},
        // Out of memory reads as such, in the window's language.
        {"out of memory", [] { throw std::bad_alloc(); }, false,
         QStringLiteral("查找文件时出错：内存不足")},
        {"out of memory on a reader", [] { throw std::bad_alloc(); }, true,
         QStringLiteral("查找文件时出错：内存不足")},
        {"no thread to be had",
         [] {
             // The standard library reports a thread that cannot be started with this error code,
             // so the case stands for a search that gets no reader.
             throw std::system_error(
                 std::make_error_code(std::errc::resource_unavailable_try_again));
         },
         false, QStringLiteral("查找文件时出错：无法创建线程（资源暂时不可用）")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.onAReader) {
            const std::function<void()> fail = c.fail;
            // The hook owns a copy of the function, since it is called from a reader's thread and
            // not from this loop.
            platform::FolderReaders::SetBeforeRead([fail](std::string_view) { fail(); });
        } else {
            window->onBeforeFill = c.fail;
        }
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool windowEnabledMeanwhile = false;
        bool pointerNormalMeanwhile = false;
        bool clipStoppedMeanwhile = false;
        QString statusMeanwhile;
        QTimer closer;
        closer.setInterval(20);
        // The message box runs an event loop of its own inside RunSearch, which does not return
        // until the box is closed. A timer is therefore the way to look at the box and dismiss it;
        // it polls every 20 ms until one is active.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                return;
            }
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            // Read while the message is still open. The busy state has to end before the message
            // is shown, or the user would face it with a waiting pointer and a greyed window;
            // checks after RunSearch could not tell the difference.
            windowEnabledMeanwhile = window->isEnabled() && window->cmdFind->isEnabled();
            pointerNormalMeanwhile = QApplication::overrideCursor() == nullptr;
            clipStoppedMeanwhile = !window->aniVespra->IsPlaying();
            statusMeanwhile = window->sbarMain->PanelText();
            // Stopped before the key press, so that the timer does not come round again for a box
            // that is closing.
            closer.stop();
            QTest::keyClick(box, Qt::Key_Return);
        });
        closer.start();
        RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), c.onAReader);
        closer.stop();
        // Both hooks come off before the checks, whichever was set, so the next case starts with
        // its own failure alone.
        platform::FolderReaders::SetBeforeRead({});
        window->onBeforeFill = nullptr;

        EXPECT_EQ(title, QStringLiteral("Vespra"));
        EXPECT_EQ(icon, QMessageBox::Critical);
        EXPECT_EQ(text, c.expected);
        // The status bar says what failed too, not what the search was doing, while the message
        // is shown and after it.
        EXPECT_EQ(statusMeanwhile, c.expected);
        EXPECT_EQ(window->sbarMain->PanelText(), c.expected);
        EXPECT_TRUE(windowEnabledMeanwhile);
        EXPECT_TRUE(pointerNormalMeanwhile);
        EXPECT_TRUE(clipStoppedMeanwhile);
        EXPECT_TRUE(window->isEnabled());
        for (QPushButton* b : {window->cmdFind, window->cmdClear, window->cmdAbout,
                               window->cmdBrowse, window->cmdExit}) {
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(window->aniVespra->IsPlaying());
    }

    // And the next search works as usual.
    window->onBeforeFill = nullptr;
    // The history, hooks and window state left by all the failures above are carried into this
    // search; nothing is rebuilt for it.
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), false);
    EXPECT_TRUE(IsFlatSummary(window->sbarMain->PanelText(), 1));
}

TEST_F(SearchCommand, TheWindowKeepsHandlingEventsDuringALongWalk) {
    // A slow folder walk: each folder takes longer than the window may go without painting.
    int fired = 0;
    // Judged just before the list fills. Timers that fire only once the search is over would raise
    // the count too, but would prove nothing about the walk.
    bool firedBeforeFill = false;
    window->onFolderEntered = [&](std::string_view) {
        // A timer of 0 ms still needs a turn of the event loop, so it fires during the walk only
        // if the search gives the loop one.
        QTimer::singleShot(0, window.get(), [&] { ++fired; });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    window->onBeforeFill = [&] { firedBeforeFill = fired > 0; };
    RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), true);
    EXPECT_TRUE(firedBeforeFill);
}

// A reader held up inside one folder (and those below it, unless only that folder), as a network
// mount that stops answering holds it.
class StalledFolder {
public:
    StalledFolder(std::string folder, std::chrono::milliseconds stall, bool below = true) {
        // The folder and the times are captured by value, because the readers call this from their
        // own threads.
        platform::FolderReaders::SetBeforeRead([folder, stall, below](std::string_view path) {
            // With below set this is a plain prefix test: "/t/sub" holds "/t/sub/deep" and would
            // hold "/t/subway" as well. Otherwise the one folder is meant, with or without its
            // trailing slash.
            const bool inside = below ? path.substr(0, folder.size()) == folder
                                      : path == folder || path == folder + "/";
            if (inside) {
                std::this_thread::sleep_for(stall);
            }
        });
    }
    // Clears the one hook that the readers have, so two of these cannot overlap: the second
    // replaces the first, and the end of either frees both.
    ~StalledFolder() { platform::FolderReaders::SetBeforeRead({}); }
};

TEST_F(SearchCommand, AFolderThatStallsLeavesTheWindowAliveAndTheRowsComplete) {
    struct Case {
        const char* what;
        std::string folder;
        bool below;
    };
    // A folder deep in the tree, and the start folder itself, held before the search can begin.
    const Case cases[] = {{"a subfolder", tree.PathOf("sub/deep"), true},
                          {"the start folder", tree.Root(), false}};
    for (const Case& c : cases) {
        // "*.*" goes through the single walk and "*.txt" through the two passes, so the stall is
        // met by both. Neither may lose a row to it: 6 and 4 files, 3 folders each.
        for (const QString& pattern : {QStringLiteral("*.*"), QStringLiteral("*.txt")}) {
            SCOPED_TRACE(std::string(c.what) + ", " + pattern.toStdString());
            const StalledFolder stalled(c.folder, std::chrono::milliseconds(1500), c.below);
            // A timer that the window's event loop runs: a frozen loop would run it once or never.
            int ticks = 0;
            QTimer timer;
            timer.setInterval(5);
            QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
            timer.start();
            RunSearch(*window, tree.RootText(), pattern, true);
            timer.stop();
            // The 5 ms timer could fire 300 times in a stall of 1500 ms if the loop ran freely.
            // More than 15 is far beyond the once or never of a frozen loop and still leaves room
            // for a slow machine.
            EXPECT_GT(ticks, 15) << "the event loop did not run during the stall";
            EXPECT_TRUE(IsTreeSummary(window->sbarMain->PanelText(), pattern == "*.*" ? 6 : 4, 3))
                << window->sbarMain->PanelText().toStdString();
        }
    }
}

// Death-test children end with _Exit, which runs no destructor: the temporary folders they make
// (their fixture's, their window's) go inside one that the parent removes.
class ChildrenTempFolders {
    // Declared before the variable that points to it: the folder has to exist when its path is
    // read, and, being destroyed last, it is removed after TMPDIR has its old value back.
    enginetest::TempDir m_holder;
    enginetest::ScopedEnv m_tmpdir{"TMPDIR", m_holder.Path().c_str()};
};

TEST_F(SearchCommand, ClosingTheWindowDuringAStallEndsTheProgramAtOnce) {
    // In this style the child starts the test program afresh and runs this test up to the
    // EXPECT_EXIT, with a fixture of its own. A plain fork would carry over the calling thread
    // alone and leave the readers behind.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ChildrenTempFolders childrenTemp;
    const auto closeDuringStall = [&] {
        const StalledFolder stalled(tree.PathOf("sub"), std::chrono::seconds(30));
        // Comes due while the search waits for the stalled folder, so the close arrives from
        // inside the search's own event handling.
        QTimer::singleShot(300, window.get(), [&] { window->close(); });
        RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), true);
        std::_Exit(3); // the search ran to its end: the close was refused
    };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EXIT(closeDuringStall(), testing::ExitedWithCode(0), "");
    // Shorter than the stall of 30 seconds, so a close that had to wait for the reader fails here,
    // while the start of the child still has plenty of time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// With few file descriptors left, a subfolder search lists every match or says why it cannot,
// and the toolkit keeps what it needs: never a shorter list, never an abort.
TEST_F(SearchCommand, WithFewDescriptorsEveryMatchIsListedOrAMessageSaysWhy) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers check a pointer's type by writing to a pipe of their own, which they cannot
    // make with the descriptors gone, and report a fault that is not there.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ChildrenTempFolders childrenTemp;
    for (const int limit : {10, 12, 14, 16, 20, 24}) {
        SCOPED_TRACE(limit);
        const auto searchWithFewDescriptors = [&] {
            const rlimit low = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            setrlimit(RLIMIT_NOFILE, &low);
            MessageBoxAnswerer boxes;
            QString& told = boxes.told;
            for (const QString& pattern : {QStringLiteral("*.*"), QStringLiteral("*.txt")}) {
                told.clear();
                RunSearch(*window, tree.RootText(), pattern, true);
                const bool complete = IsTreeSummary(window->sbarMain->PanelText(),
                                                    pattern == QStringLiteral("*.*") ? 6 : 4, 3);
                const bool explained = told.startsWith(QStringLiteral("查找文件时出错："));
                if (!(complete || explained) || !window->cmdFind->isEnabled()) {
                    std::_Exit(1);
                }
            }
            std::_Exit(0);
        };
        EXPECT_EXIT(searchWithFewDescriptors(), testing::ExitedWithCode(0), "");
    }
}

TEST_F(SearchCommand, TheFocusReturnsWhereItWasAfterTheSearch) {
    TypePattern(*window, QStringLiteral("*.log"));
    TypeFolder(*window, tree.RootText());
    window->cboSearch->lineEdit()->setFocus();
    QTest::keyClick(window->cboSearch->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::Soon([&] {
        return IsTreeSummary(window->sbarMain->PanelText(), 1, 3) && window->cmdFind->isEnabled();
    }));
    EXPECT_TRUE(window->cboSearch->lineEdit()->hasFocus());
}

TEST_F(SearchCommand, AFailureWhileListingTheGatheredFoldersAlsoEndsTheBusyState) {
    int entered = 0;
    window->onFolderEntered = [&](std::string_view) {
        // The folder pass enters four folders; fail in the listing after it.
        if (++entered == 6) {
            // The folder pass accounts for the first four calls, the root and three subfolders, so
            // the sixth is the second folder of the listing. By then the status bar names a
            // folder, and the failure has to replace that text.
            throw std::runtime_error("listing failed");
        }
    };
    QString text;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            closer.stop();
            // Ends the message box's event loop, without which RunSearch would not return.
            box->accept();
        }
    });
    closer.start();
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), true);
    closer.stop();

    EXPECT_TRUE(text.contains(QStringLiteral("listing failed"))) << text.toStdString();
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The status bar paints again as usual.
    EXPECT_TRUE(window->sbarMain->updatesEnabled());
    // It says what failed, not the folder that was being searched.
    EXPECT_EQ(window->sbarMain->PanelText(), text);
}

TEST_F(SearchCommand, TheLastStatusTextIsOnScreenAfterATwoPassSearch) {
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), true);
    // With painting still switched off, PanelText would already be right while the screen kept an
    // older text.
    EXPECT_TRUE(window->sbarMain->updatesEnabled());
    EXPECT_TRUE(IsTreeSummary(window->sbarMain->PanelText(), 4, 3));
}

TEST_F(SearchCommand, ACommandDeliveredDuringASearchDoesNotRunInsideIt) {
    // An access key animates its button and clicks it 100 ms later, even if by then a search
    // (started with Enter meanwhile) has disabled the window and lets it paint.
    bool slowed = false;
    window->onFolderEntered = [&](std::string_view) {
        if (!slowed) {
            slowed = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    };
    StatusRecorder status(*window);
    TypePattern(*window, QStringLiteral("*.*"));
    TypeFolder(*window, tree.RootText());
    window->cmdFind->animateClick();
    window->cmdClear->animateClick();
    QTest::mouseClick(window->cmdFind, Qt::LeftButton);
    QTest::qWait(250); // both delayed clicks are due by now
    ASSERT_TRUE(WaitForSearchEnd(*window));

    ASSERT_TRUE(slowed);
    EXPECT_EQ(window->cboSearch->count(), 1);
    EXPECT_FALSE(status.Texts().contains(QStringLiteral("正在清除查找结果...")));
    EXPECT_EQ(status.Texts().count(kFilling), 1);
    EXPECT_EQ(window->lvwList->Count(), 6);
    EXPECT_TRUE(IsTreeSummary(window->sbarMain->PanelText(), 6, 3));
    EXPECT_TRUE(window->isEnabled());
}

TEST_F(SearchCommand, TheFolderBeingListedShowsOnScreenWhileTheSearchRuns) {
    // What the screen holds of the status bar at each folder listed, once the search has had
    // time to paint since the previous one.
    std::vector<QImage> shown;
    window->onFolderEntered = [&](std::string_view) {
        if (!window->sbarMain->PanelText().startsWith(QStringLiteral("搜索目录:"))) {
            return; // the folder pass
        }
        const QRect bar(window->sbarMain->mapTo(window.get(), QPoint(0, 0)),
                        window->sbarMain->size());
        // Taken as a folder is entered, before the pause below, so it shows what the screen held
        // at that moment and not what this pause gives time to paint.
        shown.push_back(
            window->screen()
                ->grabWindow(window->winId(), bar.x(), bar.y(), bar.width(), bar.height())
                .toImage());
        // Lets enough time pass for the search to paint before the next folder is entered.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), true);
    // Hooks come for the folders that hold files: the root, sub/, sub/deep/, other/.
    ASSERT_GE(shown.size(), 3u);
    // Two neighbouring pictures from the middle of the listing must differ, as the folder names in
    // them do. The first is left out, since it may still show the text from before the listing.
    EXPECT_NE(shown[1], shown[2]) << "the status bar kept its old picture";
}

// The pattern box does not complete typed text from its history: "*.t" stays "*.t".
TEST_F(SearchCommand, APatternThatBeginsAnEarlierOneIsSearchedAsTyped) {
    // Puts "*.txt" into the history, which a completing box would offer as soon as "*.t" is typed.
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), false);
    StatusRecorder status(*window);
    RunSearch(*window, tree.RootText(), QStringLiteral("*.t"), false);
    EXPECT_EQ(status.Texts().value(0), QStringLiteral("开始查找文件:*.t..."));
    // Item 1 is the entry of the second search; completed text would have been stored here as a
    // second "*.txt".
    EXPECT_EQ(window->cboSearch->itemText(1), QStringLiteral("*.t"));
}

TEST_F(SearchCommand, InputThatArrivesDuringTheSearchIsDroppedLikeInAnyDisabledWindow) {
    // A real display queues key presses while the search holds the thread; they must not start
    // another search (or anything else) once the window is enabled again.
    QWindow* const shown = window->windowHandle();
    ASSERT_NE(shown, nullptr);
    bool queued = false;
    window->onFolderEntered = [&](std::string_view) {
        if (!queued) {
            queued = true;
            for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                // Asynchronous delivery puts the event in the window system's queue and returns.
                // It is handled when events are next processed, not inside this hook, just like a
                // key pressed while the thread is busy.
                QWindowSystemInterface::handleKeyEvent<
                    QWindowSystemInterface::AsynchronousDelivery>(shown, type, Qt::Key_Return,
                                                                  Qt::NoModifier);
            }
        }
    };
    RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), true);
    ASSERT_TRUE(queued);
    window->onFolderEntered = nullptr;
    // A Return that had outlasted the search would be handled here, with the window enabled again,
    // and start another one. The second round catches events that the first has posted.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    // A search started by the queued key would have added a second item.
    EXPECT_EQ(window->cboSearch->count(), 1);
    EXPECT_TRUE(IsTreeSummary(window->sbarMain->PanelText(), 6, 3));
}

TEST_F(SearchCommand, DelayedClicksOfTheOtherButtonsDoNotRunInsideTheSearch) {
    // About and Browse would open a modal window (and its event loop) in the middle of the walk.
    bool slowed = false;
    window->onFolderEntered = [&](std::string_view) {
        if (!slowed) {
            slowed = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    };
    bool modalSeen = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modalSeen = true;
            modal->close();
        }
    });
    watch.start();
    TypePattern(*window, QStringLiteral("*.*"));
    TypeFolder(*window, tree.RootText());
    window->cmdAbout->animateClick();
    window->cmdBrowse->animateClick();
    QTest::mouseClick(window->cmdFind, Qt::LeftButton);
    QTest::qWait(250);
    ASSERT_TRUE(WaitForSearchEnd(*window));
    watch.stop();

    ASSERT_TRUE(slowed);
    EXPECT_FALSE(modalSeen);
    EXPECT_TRUE(IsTreeSummary(window->sbarMain->PanelText(), 6, 3));
}

TEST_F(SearchCommand, ADelayedClickDueAsTheSearchEndsDoesNotUndoIt) {
    // The clear comes due while the finished search lets the held-back events through, with the
    // window still disabled: it must not empty the list the search has just filled.
    window->onBeforeFill = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    StatusRecorder status(*window);
    TypePattern(*window, QStringLiteral("*.*"));
    TypeFolder(*window, tree.RootText());
    window->cmdClear->animateClick();
    QTest::mouseClick(window->cmdFind, Qt::LeftButton);
    QTest::qWait(150);
    ASSERT_TRUE(WaitForSearchEnd(*window));

    EXPECT_FALSE(status.Texts().contains(QStringLiteral("正在清除查找结果...")));
    EXPECT_EQ(window->lvwList->Count(), 6);
    EXPECT_TRUE(IsTreeSummary(window->sbarMain->PanelText(), 6, 3));
}

TEST_F(SearchCommand, TheCaptionShowsThePatternExactlyAsTyped) {
    // Qt reads "[*]" in a title as its marker of unsaved changes and would drop it.
    tree.MakeFile("a[*]b.txt");
    RunSearch(*window, tree.RootText(), QStringLiteral("a[*]b.txt"), false);
    ASSERT_NE(window->windowHandle(), nullptr);
    // windowTitle gives back the text as it was set, so it would not reveal a dropped marker. The
    // native window's title is what Qt made of that text, and what the user sees.
    EXPECT_EQ(window->windowHandle()->title(), QStringLiteral("查找文件:a[*]b.txt..."));
}

TEST_F(SearchCommand, KeysThatArriveWhileTheListFillsAreDroppedToo) {
    // The window's thread fills the list: keys pressed meanwhile reach the window only once the
    // fill is done, and it must still be busy then.
    QWindow* const shown = window->windowHandle();
    ASSERT_NE(shown, nullptr);
    window->onBeforeFill = [&] {
        for (const Qt::Key key : {Qt::Key_X, Qt::Key_Return}) {
            const QString text = key == Qt::Key_X ? QStringLiteral("x") : QStringLiteral("\r");
            for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QWindowSystemInterface::handleKeyEvent<
                    QWindowSystemInterface::AsynchronousDelivery>(shown, type, key, Qt::NoModifier,
                                                                  text);
            }
        }
    };
    TypePattern(*window, QStringLiteral("*.*"));
    TypeFolder(*window, tree.RootText());
    window->cboSearch->lineEdit()->setFocus();
    QTest::keyClick(window->cboSearch->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(WaitForSearchEnd(*window));
    window->onBeforeFill = nullptr;
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(WaitForSearchEnd(*window));

    EXPECT_EQ(window->cboSearch->currentText(), QStringLiteral("*.*"));
    EXPECT_EQ(window->cboSearch->count(), 1);
    EXPECT_TRUE(IsTreeSummary(window->sbarMain->PanelText(), 6, 3));
}

TEST_F(SearchCommand, TheFolderTextsOfTheSearchAreShownBeforeItGoesOn) {
    // Slow readers: the walk waits for folders. The seam is called for each folder the search
    // reaches, not while it waits (the search has a thread of its own for that).
    platform::FolderReaders::SetBeforeRead(
        [](std::string_view) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    auto* panel = window->sbarMain->findChild<QLabel*>();
    ASSERT_NE(panel, nullptr);
    std::map<std::string, int> calls;
    QStringList behind;
    window->onFolderEntered = [&](std::string_view folder) {
        ++calls[std::string(folder)];
        // What the status bar paints is what the search has said so far.
        if (panel->text() != window->sbarMain->PanelText()) {
            behind.append(window->sbarMain->PanelText());
        }
    };
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), true);
    platform::FolderReaders::SetBeforeRead({});

    // The four folders searched, each once in each of the two passes.
    EXPECT_EQ(calls.size(), 4u);
    for (const auto& [folder, count] : calls) {
        EXPECT_EQ(count, 2) << folder;
    }
    EXPECT_THAT(behind, ElementsAre());
    EXPECT_TRUE(IsTreeSummary(window->sbarMain->PanelText(), 4, 3));
}
