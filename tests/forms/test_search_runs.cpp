// The two search runs on input and trees that once went wrong: a window that kept painting only
// where something matched, texts no file name can hold, a folder that is not there.

#include "support_search.h"

#include "toolkit/ImageCombo.h"
#include "toolkit/ListView.h"
#include "toolkit/StatusBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

using namespace searchtest;

namespace {

// The summary's counts: files, and for a subfolder search the folders (-1 for a flat one).
struct Summary {
    int files = -1;
    int folders = -1;
    bool operator==(const Summary&) const = default;
};

void PrintTo(const Summary& s, std::ostream* os) {
    *os << s.files << " files, " << s.folders << " folders";
}

Summary SummaryOf(const QString& text) {
    static const QRegularExpression flat(
        QStringLiteral("^(\\d+)个文件被找到，使用\\d+\\.\\d\\d秒。$"));
    static const QRegularExpression tree(
        QStringLiteral("^(\\d+)个文件被找到，查找 (\\d+)个目录，使用\\d+\\.\\d\\d秒。$"));
    if (const auto m = flat.match(text); m.hasMatch()) {
        return {m.captured(1).toInt(), -1};
    }
    if (const auto m = tree.match(text); m.hasMatch()) {
        return {m.captured(1).toInt(), m.captured(2).toInt()};
    }
    return {};
}

class SearchRuns : public ::testing::Test {
protected:
    // Types the texts; what follows a "|" in either is pasted (a lone surrogate cannot be typed
    // key by key, but it can be pasted).
    Summary Run(const QString& folder, const QString& pattern, bool subfolders) {
        TypeFolder(*window, folder.section(QLatin1Char('|'), 0, 0));
        window->icboDirs->lineEdit()->insert(folder.section(QLatin1Char('|'), 1));
        TypePattern(*window, pattern.section(QLatin1Char('|'), 0, 0));
        window->cboSearch->lineEdit()->insert(pattern.section(QLatin1Char('|'), 1));
        SetChecked(window->chkSubs, subfolders);
        SetChecked(window->chkLoadIcon, false);
        QTest::mouseClick(window->cmdFind, Qt::LeftButton);
        EXPECT_TRUE(WaitForSearchEnd(*window));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a message was shown";
        return SummaryOf(window->sbarMain->PanelText());
    }
    FixtureTree tree;
    TestWindow window;
};

} // namespace

TEST_F(SearchRuns, TheWindowGetsItsTurnInEveryFolderOfBothPassesThoughNothingMatches) {
    constexpr int kFolders = 60;
    for (int i = 0; i < kFolders; ++i) {
        tree.MakeDir("folder" + std::to_string(i));
        tree.MakeFile("folder" + std::to_string(i) + "/song.ogg");
    }
    int calls = 0;
    window->onFolderEntered = [&](std::string_view) { ++calls; };
    EXPECT_EQ(Run(tree.RootText(), QStringLiteral("*.mp3"), true), (Summary{0, kFolders}));
    // The folder pass reaches each folder, the second pass lists each and the root.
    EXPECT_GE(calls, kFolders + kFolders + 1);

    calls = 0;
    EXPECT_EQ(Run(tree.RootText(), QStringLiteral("*.mp3"), false), (Summary{0, -1}));
    EXPECT_GE(calls, 1);
}

TEST_F(SearchRuns, ALoneSurrogateInAPatternOrAFolderFindsNothing) {
    // Written as "?", a lone surrogate would be a wildcard and find the one-letter names.
    tree.MakeFile("a");
    tree.MakeFile("\xEF\xBF\xBD"); // U+FFFD, the usual stand-in
    tree.MakeDir("?");
    tree.MakeFile("?/c");
    const QString lone = QStringLiteral("|") + QChar(0xD800);
    for (const bool subfolders : {false, true}) {
        SCOPED_TRACE(subfolders ? "with subfolders" : "flat");
        EXPECT_EQ(Run(tree.RootText(), lone, subfolders).files, 0);
        EXPECT_EQ(window->lvwList->Count(), 0);
        EXPECT_EQ(
            Run(tree.RootText() + QStringLiteral("/") + lone, QStringLiteral("*"), subfolders),
            (Summary{0, subfolders ? 0 : -1}));
        // A surrogate pair is a character like any other.
        tree.MakeFile("\xF0\x9F\x98\x80.txt"); // U+1F600
        EXPECT_EQ(Run(tree.RootText(), QStringLiteral("|\U0001F600.txt"), subfolders).files, 1);
    }
}

TEST_F(SearchRuns, AFolderThatIsNotThereGivesTheEmptySummary) {
    const QString missing = tree.RootText() + QStringLiteral("/not-there");
    EXPECT_EQ(Run(missing, QStringLiteral("*.*"), false), (Summary{0, -1}));
    EXPECT_EQ(Run(missing, QStringLiteral("*.*"), true), (Summary{0, 0}));
    EXPECT_EQ(Run(missing, QStringLiteral("*.txt"), true), (Summary{0, 0}));
    EXPECT_EQ(window->lvwList->Count(), 0);
}
