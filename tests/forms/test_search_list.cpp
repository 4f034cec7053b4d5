// The result list: its rows and icons after a search, and the clear, sort and open commands.

#include "support_search.h"

#include "engine/mVespra.h"
#include "shell/FileIcon.h"
#include "toolkit/ImageCombo.h"
#include "toolkit/ImageList.h"
#include "toolkit/ListView.h"
#include "toolkit/StatusBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

using namespace searchtest;
using ::testing::ElementsAre;

namespace {

const std::set<std::string> kFixedExts = {"EXE", "ICO", "CUR", "ANI", "LNK"};

// A picture of one flat colour, so any single pixel tells which fetch it came from, as the check
// for red at (4, 4) relies on. Being a QPixmap, it needs the running application object.
QPixmap SolidPicture(const QColor& color) {
    QPixmap p(16, 16);
    p.fill(color);
    return p;
}

// Googletest builds this fixture anew for each test, so a test starts with its own tree, its own
// window and an empty list of fetched paths. Tests fill the tree, run a search on the window, and
// then read the rows back. List rows count from 1, while columns and picture positions count from
// 0.
class ResultList : public ::testing::Test {
protected:
    // Counts the icon fetches and hands out a picture per call, unless told otherwise.
    void CountFetches() {
        // The path is recorded before the flags are checked, and a wrong flag does not stop the
        // test, so the count in fetched stays right even when that check fails.
        window->fileIconSource = [this](const std::string& path, std::uint32_t flags) {
            fetched.push_back(path);
            EXPECT_EQ(flags, SHGFI_SMALLICON);
            return SolidPicture(Qt::blue);
        };
    }

    // The picture key of each row in the order the list holds them. An empty key means that the
    // row has no picture, and an empty list gives an empty vector.
    std::vector<QString> IconKeys() const {
        std::vector<QString> keys;
        for (int r = 1; r <= window->lvwList->Count(); ++r) {
            keys.push_back(window->lvwList->SmallIconKey(r));
        }
        return keys;
    }

    // Members are destroyed in reverse order of declaration, so the window goes before the tree it
    // has searched.
    FixtureTree tree;
    TestWindow window;
    std::vector<std::string> fetched;
};

} // namespace

TEST_F(ResultList, RowsShowTheFiveTextsOfEachFile) {
    // The sizes stand on both sides of the step from bytes to KB: 1023 is still written in bytes,
    // while 1536 / 1024 gives 1.50KB. README has no dot, so its whole name serves as its type.
    tree.MakeFile("small.txt", 10, 1700000000); // 2023-11-14 22:13:20 UTC
    tree.MakeFile("big.dat", 1536, 1700000000);
    tree.MakeFile("README", 1023, 1699920000); // 2023-11-14 00:00:00 UTC: the date alone
    RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), false);

    // The folder text ends with a slash, so folder plus name gives the full path with nothing put
    // between them. The double-click test builds its expected path that way.
    const std::string folder = tree.Root() + "/";
    // Keyed by file name because the order in which a folder gives its files is not fixed. Two
    // rows with one name would fall together here and make the count of 3 fail.
    std::map<std::string, std::vector<std::string>> byName;
    for (const auto& row : ShownRows(*window)) {
        byName[row[0]] = row;
    }
    ASSERT_EQ(byName.size(), 3u);
    EXPECT_THAT(byName["small.txt"],
                ElementsAre("small.txt", folder, "10字节", "TXT", "2023-11-14 22:13:20"));
    EXPECT_THAT(byName["big.dat"],
                ElementsAre("big.dat", folder, "1.50KB", "DAT", "2023-11-14 22:13:20"));
    EXPECT_THAT(byName["README"],
                ElementsAre("README", folder, "1023字节", "README", "2023-11-14"));
}

// On a Chinese desktop the modified column holds its dates whole: each text, in the list's own
// font, with the cell's margins, is no wider than the column.
TEST_F(ResultList, ChineseDatesFitTheirColumnWhole) {
    const enginetest::ScopedLocale chinese("zh_CN.UTF-8");
    ASSERT_TRUE(chinese.Ok()) << "the setup script makes the zh_CN.UTF-8 locale";
    tree.MakeFile("now.txt", 1, 1797919824);      // 2026-12-22 06:10:24 UTC
    tree.MakeFile("moon.txt", 1, -14182940);      // 1969-07-20 20:17:40
    tree.MakeFile("far.txt", 1, 4102444799);      // 2099-12-31 23:59:59
    tree.MakeFile("midnight.txt", 1, 1797984000); // 2026-12-23 00:00:00: the date alone
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), false);

    std::map<std::string, std::string> dates;
    for (const auto& row : ShownRows(*window)) {
        dates[row[0]] = row[4];
    }
    // Month and day carry no leading zero, as July in 1969/7/20 shows, but the hour does, as in
    // 06:10:24. Midnight drops the time altogether. The moon date also covers a time before 1970,
    // whose count of seconds is negative.
    EXPECT_EQ(dates["now.txt"], "2026/12/22 06:10:24");
    EXPECT_EQ(dates["moon.txt"], "1969/7/20 20:17:40");
    EXPECT_EQ(dates["far.txt"], "2099/12/31 23:59:59");
    EXPECT_EQ(dates["midnight.txt"], "2026/12/23");

    toolkit::ListView* list = window->lvwList;
    // Qt's item views keep this margin on each side of a cell's text, the focus frame's margin
    // plus one pixel. It is therefore counted twice when the text width is compared with the
    // column.
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    const int column = list->header()->sectionSize(4);
    for (const auto& [name, date] : dates) {
        EXPECT_LE(list->fontMetrics().horizontalAdvance(QString::fromStdString(date)) + 2 * margin,
                  column)
            << date;
    }
}

TEST_F(ResultList, IconsOnAndOffShowTheSameTexts) {
    // The names cover a small and a capital extension, two dots, no dot at all and a dot with
    // nothing after it, so each way of finding the type goes through both runs.
    for (const char* name : {"a.txt", "b.EXE", "c.png", "d", "e.tar.gz", "f."}) {
        tree.MakeFile(name, 100);
    }
    RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), true, false);
    // Kept from the run without icons and compared whole with the second run, so the order of the
    // rows must agree as well as their texts.
    const auto without = ShownRows(*window);
    // With icons off, the list has no picture list bound to it and none of the fixed pictures is
    // loaded either.
    EXPECT_EQ(window->lvwList->SmallIcons(), nullptr);
    EXPECT_EQ(window->imgList->Count(), 0);
    for (const QString& key : IconKeys()) {
        EXPECT_TRUE(key.isEmpty());
    }

    RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), true, true);
    EXPECT_EQ(ShownRows(*window), without);
    EXPECT_EQ(window->lvwList->SmallIcons(), window->imgList);
}

TEST_F(ResultList, TheSixFixedPicturesComeFirstAndServeTheirTypes) {
    // Maps each file to the key its row must show. One extension is in capitals, so the match must
    // not depend on case. The sixth fixed picture, Default, belongs to no file type and has no
    // entry here.
    const std::map<std::string, QString> files = {
        {"setup.exe", QStringLiteral("IcoEXE")}, {"app.ico", QStringLiteral("IcoICO")},
        {"wait.cur", QStringLiteral("IcoCUR")},  {"busy.ANI", QStringLiteral("IcoANI")},
        {"link.lnk", QStringLiteral("IcoLNK")},
    };
    for (const auto& [name, key] : files) {
        tree.MakeFile(name);
    }
    CountFetches();
    RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), false, true);

    EXPECT_TRUE(fetched.empty()) << "no lookup for the five fixed types";
    ASSERT_EQ(window->imgList->Count(), 6);
    // The array's order is the expected order in the picture list, with ANI before CUR. The first
    // name is the key in the window's list, the second the key in imgDir that the picture is
    // copied from.
    const std::pair<const char*, const char*> copied[] = {
        {"Default", "default"}, {"IcoEXE", "exe"}, {"IcoICO", "ico"},
        {"IcoANI", "ani"},      {"IcoCUR", "cur"}, {"IcoLNK", "lnk"},
    };
    for (int i = 0; i < 6; ++i) {
        const QString key = QString::fromLatin1(copied[i].first);
        EXPECT_EQ(window->imgList->IndexOf(key), i) << copied[i].first;
        // QPixmap has no comparison of its own, so both pictures are turned into images, which
        // compare by their pixels.
        EXPECT_EQ(window->imgList->Picture(key).toImage(),
                  window->imgDir->Picture(QString::fromLatin1(copied[i].second)).toImage())
            << copied[i].first;
    }
    for (int r = 1; r <= window->lvwList->Count(); ++r) {
        // The lookup throws for a name that is not in the map, so a stray row fails the test
        // instead of passing unnoticed.
        EXPECT_EQ(window->lvwList->SmallIconKey(r), files.at(window->lvwList->Text(r, 0)));
    }
}

TEST_F(ResultList, AnEmptyResultWithIconsStillBindsTheFixedPictures) {
    // No file matches, so no row could have asked for a picture. The six pictures and the binding
    // must come from the run itself, not from filling rows.
    RunSearch(*window, tree.RootText(), QStringLiteral("*.none"), false, true);
    EXPECT_EQ(window->lvwList->Count(), 0);
    EXPECT_EQ(window->imgList->Count(), 6);
    EXPECT_EQ(window->lvwList->SmallIcons(), window->imgList);
}

TEST_F(ResultList, OneLookupPerExtensionAndEveryRowShowsIt) {
    for (const char* name : {"a.txt", "b.txt", "c.TXT", "d.log", "readme"}) {
        tree.MakeFile(name);
    }
    CountFetches();
    RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), false, true);

    // A multiset keeps repeats, so a second lookup for TXT would show as an extra entry, where a
    // plain set would hide it. Which of the three text files was asked for is left open, since
    // that depends on the order of the rows.
    std::multiset<std::string> fetchedExts;
    for (const auto& path : fetched) {
        fetchedExts.insert(mVespra::GetFileExt(mVespra::GetFileName(path)));
    }
    EXPECT_EQ(fetchedExts, (std::multiset<std::string>{"TXT", "LOG", "README"}));
    // Six fixed pictures and one each for TXT, LOG and README make 9. The file c.TXT adds none,
    // because its type is the same as that of a.txt.
    EXPECT_EQ(window->imgList->Count(), 9);
    for (const char* key : {"IcoTXT", "IcoLOG", "IcoREADME"}) {
        EXPECT_TRUE(window->imgList->Contains(QString::fromLatin1(key))) << key;
    }
    for (int r = 1; r <= window->lvwList->Count(); ++r) {
        // The key is "Ico" followed by the type text of the row's fourth column, which is in
        // capitals, so a.txt and c.TXT both give IcoTXT.
        EXPECT_EQ(window->lvwList->SmallIconKey(r),
                  QStringLiteral("Ico") + QString::fromStdString(window->lvwList->Text(r, 3)));
    }
}

TEST_F(ResultList, TheThemeGivesTheRowsRealIcons) {
    for (const char* name : {"a.txt", "b.txt", "c.png", "d.html"}) {
        tree.MakeFile(name);
    }
    RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), false, true);
    ASSERT_EQ(window->lvwList->Count(), 4);
    for (int r = 1; r <= window->lvwList->Count(); ++r) {
        const QString key = window->lvwList->SmallIconKey(r);
        // The desktop theme may lack a picture for some of these types, so Default is accepted for
        // a row. Whichever key a row has, it must lead to a real picture, and TXT must have one of
        // its own.
        EXPECT_TRUE(key == QStringLiteral("Default") ||
                    key ==
                        QStringLiteral("Ico") + QString::fromStdString(window->lvwList->Text(r, 3)))
            << key.toStdString();
        EXPECT_FALSE(window->imgList->Picture(key).isNull());
    }
    EXPECT_TRUE(window->imgList->Contains(QStringLiteral("IcoTXT")));
}

TEST_F(ResultList, AFirstUnusableIconGivesDefaultThenTheNextUsableOneServesTheRest) {
    for (const char* name : {"one.xyz", "two.xyz", "three.xyz", "four.xyz"}) {
        tree.MakeFile(name);
    }
    int calls = 0;
    window->fileIconSource = [&](const std::string&, std::uint32_t) {
        ++calls;
        // An empty picture on the first call stands for an icon that cannot be used. It must not
        // be remembered for the type, or the later rows would be stuck with Default.
        return calls == 1 ? QPixmap() : SolidPicture(Qt::red);
    };
    RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), false, true);

    // Row one asks and gets nothing, row two asks again and gets red, rows three and four take the
    // stored picture. That makes two calls for four files of one type.
    EXPECT_EQ(calls, 2);
    // The keys are tied to the order of the rows and not to file names, since any of the four
    // files may come first.
    EXPECT_THAT(IconKeys(), ElementsAre(QStringLiteral("Default"), QStringLiteral("IcoXYZ"),
                                        QStringLiteral("IcoXYZ"), QStringLiteral("IcoXYZ")));
    EXPECT_EQ(window->imgList->Picture(QStringLiteral("IcoXYZ")).toImage().pixelColor(4, 4),
              QColor(Qt::red));
}

TEST_F(ResultList, AFailingIconFetchIsDroppedAndTheRowShowsDefault) {
    tree.MakeFile("a.bad");
    tree.MakeFile("b.good");
    window->fileIconSource = [](const std::string& path, std::uint32_t) -> QPixmap {
        if (path.ends_with(".bad")) {
            // Thrown from inside the fill. The run has to catch it and carry on, so that the other
            // file still gets its picture and the window takes input again at the end.
            throw std::runtime_error("no icon today");
        }
        return SolidPicture(Qt::green);
    };
    RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), false, true);
    std::map<std::string, QString> keyByName;
    for (int r = 1; r <= window->lvwList->Count(); ++r) {
        keyByName[window->lvwList->Text(r, 0)] = window->lvwList->SmallIconKey(r);
    }
    EXPECT_EQ(keyByName["a.bad"], QStringLiteral("Default"));
    EXPECT_EQ(keyByName["b.good"], QStringLiteral("IcoGOOD"));
    EXPECT_TRUE(window->isEnabled());
}

TEST_F(ResultList, NoMoreThan150PicturesAndLaterTypesShowDefault) {
    // 160 extensions, three files each, spread over folders so cached types keep turning up
    // after the list is full.
    for (int f = 0; f < 3; ++f) {
        // Appended, not "d" + ...: GCC 12 warns falsely (-Wrestrict) on that in Release.
        std::string folder(1, 'd');
        folder += std::to_string(f);
        tree.MakeDir(folder);
        // Each folder holds the same 160 types, so the list gets 3 * 160 = 480 rows, and types met
        // in the first folder come back in the later ones.
        for (int e = 0; e < 160; ++e) {
            tree.MakeFile(folder + "/n" + std::to_string(e) + ".e" + std::to_string(e));
        }
    }
    CountFetches();
    RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), true, true);
    ASSERT_EQ(window->lvwList->Count(), 480);
    // The limit of 150 includes the six fixed pictures, which leaves 150 - 6 = 144 for types
    // looked up. Once the list is full no lookup is made for a new type, hence 144 fetches and not
    // 160.
    EXPECT_EQ(window->imgList->Count(), 150);
    EXPECT_EQ(fetched.size(), 144u);

    // In the order the rows were added: the first 144 types get their own picture for good.
    std::set<std::string> cached;
    int rowsOfCachedTypesAfterTheCap = 0;
    for (int r = 1; r <= window->lvwList->Count(); ++r) {
        const std::string ext = window->lvwList->Text(r, 3);
        // Taken before the row's type is added, so the row that brings the 144th type does not
        // count as coming after the cap. With 143 types known, a new one is added and expects its
        // own picture; from the next row on, a new type expects Default.
        const bool full = cached.size() >= 144;
        if (!full && !cached.count(ext)) {
            cached.insert(ext);
        }
        const QString expected = cached.count(ext)
                                     ? QStringLiteral("Ico") + QString::fromStdString(ext)
                                     : QStringLiteral("Default");
        EXPECT_EQ(window->lvwList->SmallIconKey(r), expected) << "row " << r;
        if (full && cached.count(ext)) {
            ++rowsOfCachedTypesAfterTheCap;
        }
    }
    // Guards the test itself: without at least one such row, nothing would have shown that stored
    // pictures are still used once the list is full.
    EXPECT_GT(rowsOfCachedTypesAfterTheCap, 0);
}

// The status of each file is read with its folder: a file removed afterwards is still listed, with
// the size and date it had, and the count and the other rows stay right.
TEST_F(ResultList, AFileGoneAfterItsFolderWasReadIsStillListed) {
    tree.MakeFile("keep1.txt", 5);
    tree.MakeFile("gone.txt", 5);
    tree.MakeFile("keep2.txt", 5);
    for (bool icons : {false, true}) {
        SCOPED_TRACE(icons ? "icons on" : "icons off");
        // The round before has removed this file, so it is made again for the run with icons.
        tree.MakeFile("gone.txt", 5);
        // The hook takes the file away between the reading of the folder and the filling of the
        // list, so whatever the row shows must come from what was read earlier.
        window->onBeforeFill = [&] { tree.Remove("gone.txt"); };
        RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), false, icons);
        ASSERT_EQ(window->lvwList->Count(), 3);
        EXPECT_TRUE(window->sbarMain->PanelText().startsWith(QStringLiteral("3个文件被找到")));
        for (const auto& row : ShownRows(*window)) {
            EXPECT_EQ(row[1], tree.Root() + "/");
            EXPECT_EQ(row[2], "5字节");
            EXPECT_FALSE(row[4].empty());
        }
    }
}

TEST_F(ResultList, SizesSortAsTextAndAlwaysAscending) {
    tree.MakeFile("nine.txt", 9);
    tree.MakeFile("ten.txt", 10);
    tree.MakeFile("hundred.txt", 100);
    tree.MakeFile("kilo.txt", 2048);
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), false);

    // The second click on the same header must change nothing: the order stays 0, ascending, and
    // does not turn round.
    for (int click = 0; click < 2; ++click) {
        ClickHeader(*window, 3);
        EXPECT_TRUE(window->lvwList->Sorted());
        EXPECT_EQ(window->lvwList->SortKey(), 2);
        EXPECT_EQ(window->lvwList->SortOrder(), 0);
        // Compared as text, "100字节" comes before "10字节" because "0" sorts before "字" at the third
        // character, and 2048 bytes come before 9 because "2" sorts before "9".
        EXPECT_THAT(ShownColumn(*window, 2), ElementsAre("100字节", "10字节", "2.00KB", "9字节"));
    }
}

// Headers are clicked by number from 1, while the sort key counts columns from 0, so a click on
// header 4 gives key 3.
TEST_F(ResultList, EachHeaderSortsByItsColumnIgnoringCase) {
    tree.MakeFile("b.TXT", 1, 1700000300);
    tree.MakeFile("A.log", 3, 1700000100);
    tree.MakeFile("c.dat", 2, 1700000200);
    RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), false);

    ClickHeader(*window, 1);
    EXPECT_THAT(ShownColumn(*window, 0), ElementsAre("A.log", "b.TXT", "c.dat"));
    ClickHeader(*window, 4);
    EXPECT_EQ(window->lvwList->SortKey(), 3);
    EXPECT_THAT(ShownColumn(*window, 3), ElementsAre("DAT", "LOG", "TXT"));
    ClickHeader(*window, 5);
    EXPECT_EQ(window->lvwList->SortKey(), 4);
    // The rows follow their times, 100, 200 and 300 seconds past a common start, which is an order
    // neither the names nor the types give.
    EXPECT_THAT(ShownColumn(*window, 0), ElementsAre("A.log", "c.dat", "b.TXT"));
    // All three files lie in one folder, so their folder texts are equal and no order is expected;
    // the key and the number of rows are what count.
    ClickHeader(*window, 2);
    EXPECT_EQ(window->lvwList->SortKey(), 1);
    EXPECT_EQ(window->lvwList->Count(), 3);
}

TEST_F(ResultList, ClearingEmptiesTheListAndChangesNothingElse) {
    tree.MakeFile("a.txt");
    tree.MakeFile("b.txt");
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), false, true);
    // Sorts by folder first, so that the checks after the clearing can tell a kept sort key, 1,
    // from one set back to 0.
    ClickHeader(*window, 2);
    const QString caption = window->windowTitle();
    const QString pattern = window->cboSearch->currentText();
    const QString folder = window->icboDirs->Text();
    const int history = window->cboSearch->count();

    for (int round = 0; round < 2; ++round) { // the second time on an empty list
        // Made before the click so that it sees the whole sequence: the busy text first, then an
        // empty text once the clearing is done.
        StatusRecorder status(*window);
        QTest::mouseClick(window->cmdClear, Qt::LeftButton);
        EXPECT_THAT(status.Texts(), ElementsAre(QStringLiteral("正在清除查找结果..."), QString()));
        EXPECT_EQ(window->lvwList->Count(), 0);
        // The fixed pictures go too, and the list is unbound from the picture list, although the
        // icon box stays ticked.
        EXPECT_EQ(window->imgList->Count(), 0);
        EXPECT_EQ(window->lvwList->SmallIcons(), nullptr);
        EXPECT_EQ(window->windowTitle(), caption);
        EXPECT_EQ(window->cboSearch->currentText(), pattern);
        EXPECT_EQ(window->cboSearch->count(), history);
        EXPECT_EQ(window->icboDirs->Text(), folder);
        EXPECT_FALSE(window->chkSubs->isChecked());
        EXPECT_TRUE(window->chkLoadIcon->isChecked());
        EXPECT_TRUE(window->lvwList->Sorted());
        EXPECT_EQ(window->lvwList->SortKey(), 1);
        EXPECT_TRUE(window->cmdFind->isEnabled());
        // No override cursor may be left over, or the whole application would keep showing it
        // after the clearing.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(ResultList, DoubleClickOpensExactlyFolderAndName) {
    // The name must be handled as plain bytes. Decoding it as UTF-8 would replace the bytes e9 and
    // ff, and the text passed on would no longer name the file.
    const std::string odd = "caf\xe9 \xff.txt"; // not valid UTF-8
    tree.MakeFile("plain.txt");
    tree.MakeFile(odd);
    tree.MakeFile("空 格.txt");
    RunSearch(*window, tree.RootText(), QStringLiteral("*.txt"), false);
    ASSERT_EQ(window->lvwList->Count(), 3);

    for (int r = 1; r <= 3; ++r) {
        // A new catcher for each row, so that what it holds is the result of this one double
        // click.
        OpenCatcher catcher;
        DoubleClickRow(*window, r);
        const std::string expected = window->lvwList->Text(r, 1) + window->lvwList->Text(r, 0);
        EXPECT_THAT(catcher.opened, ElementsAre(expected));
    }
    std::set<std::string> names;
    for (const auto& name : ShownColumn(*window, 0)) {
        names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"plain.txt", odd, "空 格.txt"}));
}

TEST_F(ResultList, DoubleClickInAnEmptyListDoesNothing) {
    OpenCatcher catcher;
    // Sent to the viewport, the inner widget that takes mouse events in a Qt item view. The same
    // click is tried before any search and again after a search that found nothing.
    QTest::mouseDClick(window->lvwList->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(catcher.opened.empty());
    RunSearch(*window, tree.RootText(), QStringLiteral("*.none"), false);
    QTest::mouseDClick(window->lvwList->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(catcher.opened.empty());
    EXPECT_TRUE(window->isEnabled());
}

// The rows of a search sort as rows of the same texts added one by one sort: by each column, up
// and down, with ties (equal names in other folders, names equal but for case, sizes of one
// text, one moment, one type in two cases, no type) kept in the order the rows came.
TEST_F(ResultList, EveryColumnSortsAsRowsOfTheSameTextsDo) {
    const std::int64_t kMoment = 1700000000;
    tree.MakeDir("sub");
    tree.MakeDir("Sub2");
    tree.MakeDir("报告");
    int serial = 0;
    for (const char* folder : {"", "sub/", "Sub2/", "报告/"}) {
        const std::string f = folder;
        tree.MakeFile(f + "report.txt", 1536, kMoment);
        tree.MakeFile(f + "Report.TXT", 1537, kMoment);
        // The serial rises once per folder, from 1 to 4, and the next line uses the raised value.
        // The README files thus get later by a minute per folder and the a10.log files earlier by
        // a day, while the two report files share one moment throughout.
        tree.MakeFile(f + "README", 9, kMoment + 60 * ++serial);
        tree.MakeFile(f + "a10.log", 10, kMoment - 86400 * serial);
        tree.MakeFile(f + "a9.log", 1023, kMoment);
        tree.MakeFile(f + "说明.文档", 1024, kMoment + 86400);
        tree.MakeFile(f + "x.", 0, 0);
    }
    RunSearch(*window, tree.RootText(), QStringLiteral("*.*"), true);
    const auto unsorted = ShownRows(*window);
    // Four folders with seven files each. The sizes 1536 and 1537 both read 1.50KB, so they tie as
    // text though they differ in bytes.
    ASSERT_EQ(unsorted.size(), 28u);

    // The same texts as rows of texts, in the order the search added them.
    toolkit::ListView reference;
    for (int c = 0; c < 5; ++c) {
        reference.AddColumn(QString::number(c), 1000);
    }
    for (const auto& texts : unsorted) {
        // The row number given back is what the other four texts are added under, so the first
        // column has to be put in before them.
        const int row = reference.AddRow(texts[0]);
        for (int c = 1; c < 5; ++c) {
            reference.AddSubItem(row, texts[c]);
        }
    }
    const auto rowsOf = [](toolkit::ListView& list) {
        std::vector<std::vector<std::string>> rows;
        for (int r = 1; r <= list.Count(); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < 5; ++c) {
                row.push_back(list.Text(r, c));
            }
            rows.push_back(row);
        }
        return rows;
    };
    for (int column = 1; column <= 5; ++column) {
        SCOPED_TRACE(column);
        ClickHeader(*window, column);
        // The round before left the reference descending, so it is set back to ascending before
        // the new key is applied. Both lists then go through the same keys and orders.
        reference.SetSortOrder(0);
        reference.SetSortKey(column - 1);
        reference.SetSorted(true);
        EXPECT_EQ(ShownRows(*window), rowsOf(reference));
        // Down as well, which only the list itself offers.
        window->lvwList->SetSortOrder(1);
        reference.SetSortOrder(1);
        EXPECT_EQ(ShownRows(*window), rowsOf(reference));
        window->lvwList->SetSortOrder(0);
    }
    // What the view shows is what the list reads back.
    QAbstractItemModel* model = window->lvwList->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int c = 0; c < 5; ++c) {
            // The model counts rows from 0 and the list's own Text from 1, hence r + 1. A slip
            // between the two would compare each row with its neighbour.
            EXPECT_EQ(model->index(r, c).data().toString(),
                      QString::fromStdString(window->lvwList->Text(r + 1, c)));
        }
    }
}
