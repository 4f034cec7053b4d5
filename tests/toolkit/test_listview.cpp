/*
 * Checks the toolkit's list: its rows and icons, sorting, batched model signals, mouse events, and
 * rows held as file values instead of texts. The list's own calls count rows from 1 and use 0 for
 * no row or a refused one, while the Qt model beneath counts from 0. New rows reach the model only
 * when the event loop runs, the list is asked something or it is flushed, so tests flush or ask
 * before they look at the model. Larger sorts, and the ranking function by itself, are compared
 * with orders made independently by a plain QCollator sort.
 */
#include "TestSupport.h"
#include "engine/rows/ResultRows.h"
#include "engine/text/LocaleFormat.h"
#include "toolkit/Collation.h"
#include "toolkit/ImageCombo.h"
#include "toolkit/ImageList.h"
#include "toolkit/ListView.h"

#include <QAbstractItemModel>
#include <QCollator>
#include <QHeaderView>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace toolkit;

namespace {

// One flat colour, so a single pixel from the middle tells which picture a row shows.
QPixmap Square(Qt::GlobalColor colour) {
    QPixmap p(16, 16);
    p.fill(colour);
    return p;
}

// Begins with three columns and no rows. The image list is filled but not bound: a test that uses
// icon keys has to call SetSmallIcons first.
class ListViewTest : public ::testing::Test {
protected:
    ListViewTest() {
        view.AddColumn(QStringLiteral("名称"), 1500);
        view.AddColumn(QStringLiteral("所在文件夹"), 4000);
        view.AddColumn(QStringLiteral("大小"), 1200);
        images.Add(QStringLiteral("Default"), Square(Qt::red));
        images.Add(QStringLiteral("IcoTXT"), Square(Qt::blue));
    }

    // Returns the new row's number, or 0 if the icon key was refused; then no sub-item is added,
    // as there is no row to take it. Each AddSubItem call fills the next column, so the folder
    // must come before the size.
    int Add(const std::string& name, const std::string& folder = {}, const std::string& size = {},
            const QString& key = {}) {
        const int row = view.AddRow(name, key);
        if (row > 0) {
            view.AddSubItem(row, folder);
            view.AddSubItem(row, size);
        }
        return row;
    }

    // Count() first takes in and sorts what is pending, so the texts come in the list's present
    // order.
    std::vector<std::string> Column(int column) {
        std::vector<std::string> texts;
        for (int row = 1; row <= view.Count(); ++row)
            texts.push_back(view.Text(row, column));
        return texts;
    }

    // What the view shows, as a user reads it.
    std::vector<QString> Shown(int column) {
        // The model doesn't know of rows still pending; without the flush its row count could be
        // too small.
        view.FlushRows();
        std::vector<QString> texts;
        const QAbstractItemModel* m = view.model();
        for (int row = 0; row < m->rowCount(); ++row)
            texts.push_back(m->index(row, column).data().toString());
        return texts;
    }

    // Declared before images and therefore destroyed after it: the view has to cope with a bound
    // image list that goes first.
    ListView view;
    ImageList images;
};

} // namespace

TEST_F(ListViewTest, AddRowWithAKeyTheImageListLacksFails) {
    // No image list bound: a key cannot be found either.
    EXPECT_EQ(view.AddRow("a.txt", QStringLiteral("IcoTXT")), 0);
    view.SetSmallIcons(&images);
    EXPECT_EQ(view.AddRow("b.txt", QStringLiteral("IcoXYZ")), 0);
    EXPECT_EQ(view.AddRow("c.txt", QStringLiteral("icotxt")), 0); // keys are case-sensitive
    EXPECT_EQ(view.Count(), 0);
    // The refused rows have used up no number, so the first accepted one is row 1.
    EXPECT_EQ(view.AddRow("d.txt", QStringLiteral("IcoTXT")), 1);
    EXPECT_EQ(view.AddRow("e", QStringLiteral("Default")), 2);
    EXPECT_EQ(view.AddRow("f"), 3);
    EXPECT_EQ(view.Count(), 3);
    EXPECT_EQ(view.SmallIconKey(1), QStringLiteral("IcoTXT"));
    EXPECT_EQ(view.SmallIconKey(3), QString());
}

TEST_F(ListViewTest, RowsShowTheirIconUntilTheImageListIsUnbound) {
    view.SetSmallIcons(&images);
    Add("d.txt", "/docs/", "1", QStringLiteral("IcoTXT"));
    Add("plain");
    view.FlushRows();
    const QAbstractItemModel* m = view.model();
    const QIcon icon = m->index(0, 0).data(Qt::DecorationRole).value<QIcon>();
    ASSERT_FALSE(icon.isNull());
    // Blue is the picture added under "IcoTXT"; red would mean the wrong key was looked up.
    EXPECT_EQ(icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::blue));
    EXPECT_FALSE(m->index(1, 0).data(Qt::DecorationRole).isValid());
    // Only the first column carries the icon.
    EXPECT_FALSE(m->index(0, 1).data(Qt::DecorationRole).isValid());

    view.SetSmallIcons(nullptr);
    EXPECT_EQ(view.SmallIcons(), nullptr);
    EXPECT_FALSE(m->index(0, 0).data(Qt::DecorationRole).isValid());
    // The row keeps its key even with no list bound, which is why binding the list again brings
    // the icon back without adding the row anew.
    EXPECT_EQ(view.SmallIconKey(1), QStringLiteral("IcoTXT"));
    // Emptying the bound list takes the icons away too.
    view.SetSmallIcons(&images);
    EXPECT_TRUE(m->index(0, 0).data(Qt::DecorationRole).isValid());
    images.Clear();
    EXPECT_FALSE(m->index(0, 0).data(Qt::DecorationRole).isValid());
}

TEST_F(ListViewTest, TextsAndSubItemsByRowAndColumn) {
    Add("report.txt", "/docs/", "1.00 KB");
    EXPECT_EQ(view.Text(1, 0), "report.txt");
    EXPECT_EQ(view.Text(1, 1), "/docs/");
    EXPECT_EQ(view.Text(1, 2), "1.00 KB");
    EXPECT_EQ(view.Text(1, 3), ""); // beyond the sub-items
    EXPECT_EQ(view.Text(2, 0), ""); // no such row
    EXPECT_EQ(view.Text(0, 0), "");
    EXPECT_EQ(Shown(1), std::vector<QString>{QStringLiteral("/docs/")});
    const QAbstractItemModel* m = view.model();
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("所在文件夹"));
    // The size column is aligned left like the others, though it holds numbers.
    const auto align = m->index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    EXPECT_TRUE(align & Qt::AlignLeft);
    EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);
}

TEST_F(ListViewTest, BytesThatAreNotUtf8AreKeptAndShownWithReplacements) {
    const std::string name = std::string("bad\xff\xfe") + "name.txt";
    // The six bytes after "/docs/" are 中文 in valid UTF-8, followed by 0x80, which can't stand
    // alone. The bad byte must not spoil the good characters beside it.
    const std::string folder = "/docs/\xe4\xb8\xad\xe6\x96\x87/\x80/";
    Add(name, folder);
    // The bytes come back unchanged. A name rebuilt from replacement characters would have lost
    // the bytes that tell the file apart.
    EXPECT_EQ(view.Text(1, 0), name);
    EXPECT_EQ(view.Text(1, 1), folder);
    const QString shown = Shown(0).at(0);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("bad")));
    EXPECT_TRUE(shown.contains(QChar::ReplacementCharacter));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("name.txt")));
    EXPECT_TRUE(Shown(1).at(0).contains(QStringLiteral("中文")));
}

TEST_F(ListViewTest, UnsortedRowsStayInInsertionOrder) {
    for (const char* n : {"b", "a", "10", "9", "C"})
        Add(n);
    EXPECT_FALSE(view.Sorted());
    EXPECT_EQ(Column(0), (std::vector<std::string>{"b", "a", "10", "9", "C"}));
}

TEST_F(ListViewTest, SortsByTheShownTextIgnoringCaseWithDigitsAsText) {
    struct Case {
        std::vector<std::string> rows;
        std::vector<std::string> ascending;
    };
    // Digits compare character by character: "100" comes before "2" because 1 sorts before 2, and
    // "1,024.00 KB" before "10.00 KB" because the comma sorts before 0.
    const Case cases[] = {
        {{"9", "10", "100", "2"}, {"10", "100", "2", "9"}},
        {{"b", "A", "a", "B", "c"}, {"A", "a", "b", "B", "c"}}, // equal texts keep their order
        {{"File10.txt", "file9.txt", "FILE1.txt"}, {"FILE1.txt", "File10.txt", "file9.txt"}},
        {{"9.50 KB", "10.00 KB", "1,024.00 KB"}, {"1,024.00 KB", "10.00 KB", "9.50 KB"}},
        {{"zeta", "", "alpha"}, {"", "alpha", "zeta"}},
    };
    for (const Case& c : cases) {
        view.Clear();
        // Clear() keeps the sort settings, so sorting has to be switched off by hand for each case
        // to start from plain insertion order.
        view.SetSorted(false);
        for (const std::string& r : c.rows)
            Add(r);
        view.SetSortKey(0);
        view.SetSortOrder(0);
        view.SetSorted(true);
        EXPECT_EQ(Column(0), c.ascending);
        // What the user sees is the same order.
        std::vector<QString> expected;
        for (const std::string& r : c.ascending)
            expected.push_back(QString::fromStdString(r));
        EXPECT_EQ(Shown(0), expected);
    }
}

TEST_F(ListViewTest, SortsBySubItemColumnsAndDescending) {
    Add("a", "/z/", "9.00 KB");
    Add("b", "/y/", "10.00 KB");
    Add("c", "/Y/", "");
    Add("d");
    view.SetSortKey(1);
    view.SetSorted(true);
    // "d" has an empty folder and comes first. "/y/" and "/Y/" are equal without case, so "b"
    // stays ahead of "c", as added.
    EXPECT_EQ(Column(0), (std::vector<std::string>{"d", "b", "c", "a"}));
    view.SetSortKey(2);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"c", "d", "b", "a"}));
    view.SetSortOrder(1);
    EXPECT_EQ(view.SortOrder(), 1);
    // Descending is not the ascending order read backwards: "c" and "d" both have an empty size
    // and still stand in the order added, where a plain reversal would give "d", "c".
    EXPECT_EQ(Column(0), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(view.SortKey(), 2);
}

TEST_F(ListViewTest, SortedOffAgainRestoresInsertionOrder) {
    for (const char* n : {"c", "a", "b"})
        Add(n);
    view.SetSorted(true);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"a", "b", "c"}));
    // The order of arrival outlives the sort, and a row added afterwards goes to the end of it.
    view.SetSorted(false);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"c", "a", "b"}));
    Add("0");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"c", "a", "b", "0"}));
}

TEST_F(ListViewTest, RowsAddedWhileSortedTakeTheirPlace) {
    view.SetSorted(true);
    Add("m", "/2/");
    Add("b", "/1/");
    const int row = view.AddRow("a");
    // Nothing has asked the list since AddRow, so the number still means "a". The folders below
    // show that "/3/" moved to the top together with its row.
    view.AddSubItem(row, "/3/");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"a", "b", "m"}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"/3/", "/1/", "/2/"}));
}

TEST_F(ListViewTest, ClearEmptiesTheRowsAndKeepsTheSortSettings) {
    Add("x");
    Add("y");
    view.SetSortKey(1);
    view.SetSorted(true);
    view.SelectRow(1);
    view.Clear();
    EXPECT_EQ(view.Count(), 0);
    EXPECT_EQ(view.model()->rowCount(), 0);
    // The selection goes with the rows, while the sort switch and the sort key stay.
    EXPECT_EQ(view.SelectedRow(), 0);
    EXPECT_TRUE(view.Sorted());
    EXPECT_EQ(view.SortKey(), 1);
    Add("n");
    EXPECT_EQ(Column(0), std::vector<std::string>{"n"});
}

TEST_F(ListViewTest, SelectedRowIsNoneAtFirstAndFollowsItsRowWhenSorted) {
    EXPECT_EQ(view.SelectedRow(), 0);
    Add("c");
    Add("a");
    Add("b");
    EXPECT_EQ(view.SelectedRow(), 0);
    view.SelectRow(1); // "c"
    EXPECT_EQ(view.SelectedRow(), 1);
    view.SetSorted(true);
    // The selection belongs to the row and not to the position: "c" was row 1 and is row 3 among
    // a, b, c.
    EXPECT_EQ(view.SelectedRow(), 3);
    EXPECT_EQ(view.Text(view.SelectedRow(), 0), "c");
    view.SelectRow(0);
    EXPECT_EQ(view.SelectedRow(), 0);
}

TEST_F(ListViewTest, RowsAreAnnouncedInBatchesWithExactRanges) {
    QSignalSpy inserted(view.model(), &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 1000; ++i)
        view.AddRow("row" + std::to_string(i));
    // Nothing announced while the caller has not yielded.
    EXPECT_EQ(inserted.count(), 0);
    // Read from the model, since Count() on the view would itself announce the pending rows.
    EXPECT_EQ(view.model()->rowCount(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(inserted.count(), 1);
    // rowsInserted carries the parent, the first row and the last row, the last one included: 1000
    // rows are 0 to 999.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 999);
    EXPECT_EQ(view.model()->rowCount(), 1000);
    for (int i = 0; i < 5; ++i)
        view.AddRow("more");
    // Asking the list announces what is pending first.
    EXPECT_EQ(view.Count(), 1005);
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 1000);
    EXPECT_EQ(inserted.at(1).at(2).toInt(), 1004);
    QCoreApplication::processEvents();
    // Count() has already announced the five rows, so the event loop must find nothing left and
    // send no empty or repeated range.
    EXPECT_EQ(inserted.count(), 2);
}

TEST_F(ListViewTest, SubItemsOfRowsAlreadyShownAppearInPlace) {
    for (const bool sorted : {false, true}) {
        view.Clear();
        view.SetSorted(sorted);
        Add("b", "/1/");
        const int row = view.AddRow("a");
        EXPECT_EQ(view.Count(), 2); // announced (and sorted) before the sub-item comes
        QSignalSpy changed(view.model(), &QAbstractItemModel::dataChanged);
        // In the sorted round Count() has moved "a" from row 2 to row 1, so the number AddRow gave
        // no longer means it and the present one has to be used.
        view.AddSubItem(sorted ? 1 : row, "/2/");
        // The row is already in the model, so views learn of the new text only by dataChanged.
        EXPECT_GE(changed.count(), 1);
        const std::vector<QString> expected =
            sorted ? std::vector<QString>{QStringLiteral("/2/"), QStringLiteral("/1/")}
                   : std::vector<QString>{QStringLiteral("/1/"), QStringLiteral("/2/")};
        EXPECT_EQ(Shown(1), expected);
    }
    view.SetSorted(false);
}

TEST_F(ListViewTest, ColumnHeadersAreWideAsSetInTwipsAndLeftAligned) {
    const int dpi = view.logicalDpiX();
    // 1440 twips make an inch: at 96 dpi 1500 twips are 100 pixels, and 4000 are 266.67, rounded
    // to 267.
    EXPECT_EQ(view.header()->sectionSize(0), qRound(1500.0 * dpi / 1440));
    EXPECT_EQ(view.header()->sectionSize(1), qRound(4000.0 * dpi / 1440));
    EXPECT_TRUE(view.header()->defaultAlignment() & Qt::AlignLeft);
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
}

namespace {

// Header and mouse tests need real positions, which exist once the list is on screen. If the wait
// in SetUp fails, googletest doesn't run the test body.
class ShownListTest : public ListViewTest {
protected:
    void SetUp() override {
        view.resize(500, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
};

} // namespace

TEST_F(ShownListTest, HeaderClickRaisesColumnClickWithItsOneBasedIndex) {
    QSignalSpy clicks(&view, &ListView::ColumnClick);
    QHeaderView* header = view.header();
    // Out of order on purpose: 3, 1, 2 can come only from the section clicked, not from a running
    // count.
    for (int section : {2, 0, 1}) {
        // A few pixels inside the section, since a press right on the border would start to resize
        // the column. The mouse events go to the viewport, the widget that receives them in a
        // header.
        const QPoint at(header->sectionViewportPosition(section) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    ASSERT_EQ(clicks.count(), 3);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 3);
    EXPECT_EQ(clicks.at(1).at(0).toInt(), 1);
    EXPECT_EQ(clicks.at(2).at(0).toInt(), 2);
    // The click itself does not sort; the window decides.
    EXPECT_FALSE(view.Sorted());
}

TEST_F(ShownListTest, DoubleClickOnARowSelectsItAndRaisesDblClick) {
    Add("first", "/a/");
    Add("second", "/b/");
    Add("third", "/c/");
    view.FlushRows();
    QSignalSpy dbl(&view, &ListView::DblClick);
    // A cell of the second column, so the double click must count for the whole row and not just
    // for the name. Model row 1 is row 2 of the list.
    const QRect second = view.visualRect(view.model()->index(1, 1));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(dbl.count(), 1);
    EXPECT_EQ(view.SelectedRow(), 2);
    EXPECT_EQ(view.Text(view.SelectedRow(), 0), "second");

    // Empty space below the rows: nothing to open.
    const QPoint below(10, view.viewport()->height() - 5);
    // Makes sure the point really lies below the last row; otherwise the unchanged count would
    // prove nothing.
    ASSERT_FALSE(view.indexAt(below).isValid());
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(dbl.count(), 1);
}

TEST_F(ShownListTest, ClickSelectsAWholeRow) {
    Add("first", "/a/");
    Add("second", "/b/");
    view.FlushRows();
    // The size cell of this row is empty, so the click needs no text beneath it.
    const QRect cell = view.visualRect(view.model()->index(0, 2));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(view.SelectedRow(), 1);
    // One selected index for each of the three columns.
    EXPECT_EQ(view.selectionModel()->selectedIndexes().size(), 3);
}

namespace {

// The ranks of the texts by a plain sort with the default locale's collator, case ignored:
// equal texts share a rank.
std::vector<std::uint32_t> PlainCollatorRanks(const std::vector<std::string>& texts) {
    // Made anew in each call: QLocale() is the default locale of the moment, which the tests below
    // change.
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QString> shown;
    for (const std::string& text : texts)
        shown.push_back(QString::fromUtf8(text));
    std::vector<std::uint32_t> order(texts.size());
    std::iota(order.begin(), order.end(), 0u);
    // Sorts positions and leaves the texts where they are, so that the ranks can be given back by
    // the texts' own index.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return collator.compare(shown[a], shown[b]) < 0;
    });
    std::vector<std::uint32_t> ranks(texts.size(), 0);
    // Walks the sorted order and raises the rank by one where neighbours differ: "a", "A", "b" get
    // 0, 0, 1. It starts at 1 because the first text has rank 0 already, and an empty list runs no
    // round.
    for (std::size_t i = 1; i < order.size(); ++i)
        ranks[order[i]] =
            ranks[order[i - 1]] + (collator.compare(shown[order[i - 1]], shown[order[i]]) != 0);
    return ranks;
}

} // namespace

TEST(Collation, FastPathsMatchTheCollatorInEveryLocale) {
    // The default locale of the tests is en_US: there the ASCII table must be on.
    ASSERT_TRUE(AsciiCollationTableInUse()) << "en_US orders ASCII character by character";
    // The default locale is shared by the whole program, so it is put back at the end for the
    // tests that follow.
    const QLocale before;
    // The languages order letters differently: Swedish puts å, ä and ö after z, and Czech sorts
    // "ch" as one letter after h. A shortcut that fits one locale can be wrong in another.
    for (const char* name : {"en_US", "zh_CN", "de_DE", "sv_SE", "cs_CZ", "C"}) {
        SCOPED_TRACE(name);
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        // The fixed seed gives the same texts for every locale and on every run, so a failure can
        // be repeated.
        std::mt19937 random(12345);
        const std::string alphabet = "aAbBcChHzZ09 _-.~!#$%&'()+,;=@[]^`{}xyXY";
        // Picked by hand for the edges: the empty text, bytes that are not UTF-8, a zero-width
        // space alone and after a letter, accents beside their plain letters, and a full-width
        // letter beside the usual one.
        std::vector<std::string> texts = {"",
                                          "a",
                                          "A",
                                          "ab",
                                          "a-b",
                                          "a b",
                                          "a_b",
                                          "ä",
                                          "Ä",
                                          "中文",
                                          "文件",
                                          "报告",
                                          "\xff\xfe",
                                          "é",
                                          "e",
                                          "E",
                                          "f",
                                          "ｆ",
                                          "10",
                                          "9",
                                          "ch",
                                          "cz",
                                          "h",
                                          "i",
                                          "\xe2\x80\x8b",
                                          "a\xe2\x80\x8b",
                                          "aa",
                                          "å",
                                          "z",
                                          "ö",
                                          "o",
                                          "ß",
                                          "ss"};
        for (int i = 0; i < 3000; ++i) {
            std::string s;
            // Lengths run from 0 to 19, so some texts are empty before the switch adds to them.
            const int n = static_cast<int>(random() % 20);
            for (int k = 0; k < n; ++k)
                s += alphabet[random() % alphabet.size()];
            // Three values in twelve add something outside ASCII, so about a quarter of the texts
            // leave the plain ASCII way and are mixed with those that keep to it.
            switch (random() % 12) {
            case 0:
                s += "\xc3\xa9"; // é
                break;
            case 1:
                s.insert(0, "\xe6\x8a\xa5\xe5\x91\x8a"); // 报告
                break;
            case 2:
                s += "\xff"; // not UTF-8
                break;
            default:
                break;
            }
            texts.push_back(s);
        }
        std::sort(texts.begin(), texts.end());
        // unique() drops only equal neighbours, hence the sort first. It compares bytes, so texts
        // that differ just in case stay and must share a rank.
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
        // Gives a view into texts without a copy, so the vector must not change while the ranks
        // are made.
        const auto at = [&](std::uint32_t id) { return std::string_view(texts[id]); };
        const auto count = static_cast<std::uint32_t>(texts.size());
        const std::vector<std::uint32_t> ranks = CollationRanks(count, at);

        EXPECT_EQ(ranks, PlainCollatorRanks(texts));

        QCollator collator{QLocale()};
        collator.setCaseSensitivity(Qt::CaseInsensitive);

        // And with pairwise comparison by the collator.
        int wrong = 0;
        for (int i = 0; i < 4000; ++i) {
            const auto a = static_cast<std::uint32_t>(random() % count);
            const auto b = static_cast<std::uint32_t>(random() % count);
            const int cmp =
                collator.compare(QString::fromUtf8(texts[a]), QString::fromUtf8(texts[b]));
            // Counts a pair as wrong if the order differs, and also if the collator calls two
            // texts equal and the ranks do not, or the reverse.
            wrong += (cmp < 0) != (ranks[a] < ranks[b]) || (cmp == 0) != (ranks[a] == ranks[b]);
        }
        EXPECT_EQ(wrong, 0);
    }
    QLocale::setDefault(before);
}

// Many texts are ranked in slices on several threads and merged: the same ranks as a plain sort
// by the collator, with few texts outside ASCII (the table's way) and with many (keys for all).
TEST(Collation, ManyTextsRankAsThePlainCollatorSortDoes) {
    const QLocale before;
    for (const char* name : {"en_US", "C"}) {
        // About 1,000 of the 40,000 texts leave ASCII at one in 40, and about 13,000 at one in 3.
        for (const int outsideAscii : {40, 3}) { // one text in so many
            SCOPED_TRACE(std::string(name) + " 1/" + std::to_string(outsideAscii));
            QLocale::setDefault(QLocale(QString::fromLatin1(name)));
            std::mt19937 random(4242);
            const char* const stems[] = {"Report", "report", "notes", "Zeta", "alpha",
                                         "10",     "9",      "a-b",   "a b",  "ab"};
            const char* const others[] = {"数据", "\xc3\xa9", "\xff", "É", "ß"};
            std::vector<std::string> texts;
            for (int i = 0; i < 40000; ++i) {
                std::string s = stems[random() % 10];
                if (random() % outsideAscii == 0)
                    s += others[random() % 5];
                s += '_';
                // Repeated texts may turn up here and are kept. "Report" and "report" with one
                // number are equal as well, so equal texts from different slices have to end up
                // with one rank.
                s += std::to_string(random() % 30000);
                texts.push_back(s);
            }
            // Comes last by index but first by order, so its rank has to travel across all the
            // others.
            texts.push_back("");
            const auto at = [&](std::uint32_t id) { return std::string_view(texts[id]); };
            const auto count = static_cast<std::uint32_t>(texts.size());
            const std::vector<std::uint32_t> ranks = CollationRanks(count, at);

            EXPECT_EQ(ranks, PlainCollatorRanks(texts));
        }
    }
    QLocale::setDefault(before);
}

TEST(ListViewLarge, SortsManyRowsLikeAPlainCollatorSort) {
    // Enough rows that the name column stops interning: equal names under different ids must
    // still sort as equals, in the order added.
    ListView view;
    view.AddColumn(QStringLiteral("名称"), 1500);
    view.AddColumn(QStringLiteral("大小"), 1200);
    std::mt19937 random(99);
    const char* const stems[] = {"Report", "report", "notes", "数据", "Zeta", "alpha", "10", "9"};
    std::vector<std::pair<std::string, int>> rows;
    for (int i = 0; i < 60000; ++i) {
        std::string name = stems[random() % 8];
        name += '_';
        name += std::to_string(random() % 40000);
        rows.emplace_back(name, i);
        const int row = view.AddRow(name);
        // The second column holds the order of arrival, which tells rows with equal names apart
        // after the sort.
        view.AddSubItem(row, std::to_string(i));
    }
    view.SetSorted(true);
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // A stable sort keeps equal names in the order added, which is the tie rule the list has to
    // follow.
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        return collator.compare(QString::fromStdString(a.first), QString::fromStdString(b.first)) <
               0;
    });
    ASSERT_EQ(view.Count(), 60000);
    int wrong = 0;
    // List rows start at 1 and the vector at 0. Counting the mismatches gives one message instead
    // of up to 60,000.
    for (int i = 0; i < 60000; ++i)
        wrong += view.Text(i + 1, 1) != std::to_string(rows[std::size_t(i)].second);
    EXPECT_EQ(wrong, 0);
}

TEST(ListViewImages, AnImageListDestroyedWhileBoundIsLetGo) {
    ListView view;
    view.AddColumn(QStringLiteral("名称"), 1500);
    ImageCombo combo;
    {
        // The inner block ends the image list's life while the view and the combo box are still
        // bound to it.
        ImageList images;
        images.Add(QStringLiteral("Default"), Square(Qt::red));
        view.SetSmallIcons(&images);
        combo.SetImageList(&images);
        ASSERT_EQ(view.AddRow("a", QStringLiteral("Default")), 1);
    }
    EXPECT_EQ(view.SmallIcons(), nullptr);
    EXPECT_EQ(combo.Images(), nullptr);
    // The key is refused again, as if no image list had ever been bound.
    EXPECT_EQ(view.AddRow("b", QStringLiteral("Default")), 0);
    EXPECT_FALSE(combo.AddItem(QStringLiteral("/"), QStringLiteral("Default")));
    view.FlushRows();
    EXPECT_FALSE(view.model()->index(0, 0).data(Qt::DecorationRole).isValid());
    // The row outlives its icon: only the picture is lost.
    EXPECT_EQ(view.Text(1, 0), "a");
}

// The window's rows: the found files as values behind the list's source, their texts made when
// the list shows or sorts them.
namespace {

class ResultListTest : public ::testing::Test {
protected:
    ResultListTest() {
        for (const char* header : {"名称", "所在文件夹", "大小", "类型", "修改时间"})
            view.AddColumn(QString::fromUtf8(header), 1500);
        view.resize(600, 400);
        view.SetRowValues(rows);
    }
    void Add(const char* path, std::int64_t size, std::int64_t mtime) {
        // The file goes into the shared rows first, and the list is given just what Add returns
        // for it.
        view.AddValueRow(rows->files.Add(path, {size, mtime}));
    }
    std::vector<std::string> Column(int column) {
        std::vector<std::string> texts;
        for (int row = 1; row <= view.Count(); ++row)
            texts.push_back(view.Text(row, column));
        return texts;
    }

    // Declared ahead of the rows and the view, so both settings outlive them: the texts are made
    // late, when the list shows or sorts them, and have to come out in one format and one time
    // zone throughout.
    enginetest::ScopedCategory numbers{LC_ALL, "C"};
    enginetest::ScopedTimeZone zone{"UTC"};
    // Shared with the view, which is given it once; files added later through this pointer belong
    // to the same source.
    std::shared_ptr<mVespra::ResultRows> rows = std::make_shared<mVespra::ResultRows>();
    ListView view;
};

} // namespace

// Sizes sort by their texts as the collation orders them, as every column does: from 1024 bytes
// on a size shows hundredths of a kilobyte, so many sizes share a text, and no size in kilobytes
// may share its place with a size in bytes.
TEST_F(ResultListTest, SizesAcrossUnitsSortByTheirTexts) {
    const std::int64_t sizes[] = {1536, 150,   100,    1024,   0,       1023,
                                  1025, 10240, 153600, 102400, 1048576, 1};
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        Add(("/d/f" + std::to_string(i)).c_str(), sizes[i], 0);
    view.SetSortKey(2);
    view.SetSorted(true);
    // The order is that of the texts, not of the sizes: a single byte comes last, because in "1字节"
    // the character after the 1 sorts behind the dot and the digits that follow the 1 elsewhere.
    const std::vector<std::string> ascending = {"0字节",     "1.00KB",   "1.00KB",  "1.50KB",
                                                "10.00KB",   "100.00KB", "100字节", "1023字节",
                                                "1024.00KB", "150.00KB", "150字节", "1字节"};
    EXPECT_EQ(Column(2), ascending);
    // 1024 and 1025 bytes show one text: they keep the order they came in.
    EXPECT_EQ(view.Text(2, 0), "f3");
    EXPECT_EQ(view.Text(3, 0), "f6");
    // The collator's own order of the same texts.
    const std::vector<std::uint32_t> ranks = PlainCollatorRanks(ascending);
    EXPECT_TRUE(std::is_sorted(ranks.begin(), ranks.end()));
    view.SetSortOrder(1);
    // A plain reversal fits here because the only tied rows show one and the same text.
    std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
    EXPECT_EQ(Column(2), descending);
}

// A time kept beside the rows (far from the first file's, in either direction) and the times
// just inside: each shows its own date, also while the list is drawn.
TEST_F(ResultListTest, TimesFarFromTheFirstShowTheirOwnDates) {
    const std::int64_t first = 1'700'000'000;
    // 2 to the power of 31, one more than a signed 32-bit number can hold. As a distance from the
    // first time, minus this value still fits in 32 bits and plus this value does not.
    const std::int64_t far = std::int64_t{1} << 31;
    // At, just inside and just outside that distance on both sides. The early times are negative,
    // before 1970 (first - far is -447,483,648), and the first time comes again at the end.
    const std::int64_t times[] = {first,           first - far, first - far + 1, first - far - 1,
                                  first + far - 1, first + far, first + far + 1, first};
    for (std::size_t i = 0; i < std::size(times); ++i)
        Add(("/d/t" + std::to_string(i)).c_str(), 1, times[i]);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The first round reads the rows as added, the second sorted by the date column.
    for (int sorted = 0; sorted < 2; ++sorted) {
        view.SetSortKey(4);
        view.SetSorted(sorted == 1);
        EXPECT_NO_THROW(view.grab());
        std::set<std::string> seen;
        for (int row = 1; row <= view.Count(); ++row) {
            const std::string name = view.Text(row, 0);
            // The name is "t" and the index in times, so the row leads back to its own time
            // wherever the sort has put it.
            const std::int64_t t = times[std::stoul(name.substr(1))];
            EXPECT_EQ(view.Text(row, 4), platform::FormatDefaultDateTime(t)) << name;
            seen.insert(view.Text(row, 4));
        }
        // Eight times with one of them twice make seven texts, so times a second apart must not
        // show the same date text.
        EXPECT_EQ(seen.size(), std::size(times) - 1);
    }
}
