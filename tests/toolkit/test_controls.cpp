/*
 * Exercises the picture list, the picture combo, the status bar and the plain editable combo
 * through real Qt widgets. One-colour pixmaps serve as pictures, so a single pixel tells which one
 * came back. In the combo tests the picture list is declared before the combo or form that uses it
 * and so outlives it. Tests that type into a combo first show a Form and wait until it is active,
 * because key and focus handling depend on that. The status bar tests read a signal spy, an event
 * filter on the inner label, or the geometry after a resize.
 */
#include "toolkit/Form.h"
#include "toolkit/ImageCombo.h"
#include "toolkit/ImageList.h"
#include "toolkit/StatusBar.h"

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using namespace toolkit;

namespace {

// A new QPixmap holds undefined pixels until it is filled; the colour checks rely on the whole
// picture having one colour.
QPixmap Filled(int w, int h, QColor colour) {
    QPixmap p(w, h);
    p.fill(colour);
    return p;
}

} // namespace

TEST(ImageList, KeysAreUniqueAndNullPicturesRefused) {
    ImageList list;
    QSignalSpy changed(&list, &ImageList::changed);
    EXPECT_TRUE(list.Add(QStringLiteral("drive1"), Filled(16, 16, Qt::red)));
    EXPECT_FALSE(list.Add(QStringLiteral("drive1"), Filled(16, 16, Qt::blue)));
    EXPECT_FALSE(list.Add(QStringLiteral("empty"), QPixmap()));
    EXPECT_TRUE(list.Add(QStringLiteral("Drive1"), Filled(16, 16, Qt::green))); // case matters
    EXPECT_EQ(list.Count(), 2);
    // Four adds, two of them accepted: a refused duplicate or null picture must not emit the
    // signal.
    EXPECT_EQ(changed.count(), 2);
    // The picture under a taken key is the first one.
    EXPECT_EQ(list.Picture(QStringLiteral("drive1")).toImage().pixelColor(0, 0), QColor(Qt::red));
    // Positions are zero-based in the order of adding, with -1 for an unknown key. The rows of
    // ListView count from 1 instead.
    EXPECT_EQ(list.IndexOf(QStringLiteral("drive1")), 0);
    EXPECT_EQ(list.IndexOf(QStringLiteral("Drive1")), 1);
    EXPECT_EQ(list.IndexOf(QStringLiteral("none")), -1);
    EXPECT_TRUE(list.Picture(QStringLiteral("none")).isNull());
    EXPECT_TRUE(list.Contains(QStringLiteral("Drive1")));
    EXPECT_FALSE(list.Contains(QStringLiteral("drive2")));
    EXPECT_EQ(list.At(1).toImage().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_FALSE(list.IconAt(1).isNull());
}

TEST(ImageList, FirstPictureSetsTheSizeUntilCleared) {
    ImageList list;
    EXPECT_TRUE(list.ImageSize().isEmpty());
    // Width and height differ on purpose, so swapping them would show.
    EXPECT_TRUE(list.Add(QStringLiteral("525floppy"), Filled(16, 15, Qt::red)));
    EXPECT_EQ(list.ImageSize(), QSize(16, 15));
    // A later picture of another size is accepted but fitted to the size already set: 32x32 comes
    // back as 16x15.
    EXPECT_TRUE(list.Add(QStringLiteral("big"), Filled(32, 32, Qt::blue)));
    EXPECT_EQ(list.Picture(QStringLiteral("big")).size(), QSize(16, 15));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.ImageSize().isEmpty());
    EXPECT_FALSE(list.Contains(QStringLiteral("big")));
    // The same key and size as before Clear. The key must be free again, and this time the picture
    // sets the size because it is the first.
    EXPECT_TRUE(list.Add(QStringLiteral("big"), Filled(32, 32, Qt::blue)));
    EXPECT_EQ(list.ImageSize(), QSize(32, 32));
}

TEST(ImageList, MaskColourIsSeeThroughInOpaquePicturesOnly) {
    ImageList list;
    const QColor grey(192, 192, 192);
    // The mask colour is set before any picture is added, so the result does not hang on when a
    // later change would take effect.
    list.SetMaskColor(grey);
    list.SetBackColor(Qt::white);
    EXPECT_EQ(list.MaskColor(), grey);
    EXPECT_EQ(list.BackColor(), QColor(Qt::white));

    // Format_RGB32 carries no alpha, so this picture counts as opaque. The one black pixel shows
    // that nothing but the mask colour is cut out.
    QImage opaque(4, 4, QImage::Format_RGB32);
    opaque.fill(grey);
    opaque.setPixelColor(1, 1, Qt::black);
    ASSERT_TRUE(list.Add(QStringLiteral("opaque"), QPixmap::fromImage(opaque)));
    const QImage stored = list.Picture(QStringLiteral("opaque")).toImage();
    EXPECT_EQ(stored.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(stored.pixelColor(1, 1), QColor(Qt::black));

    // A picture that has transparency of its own keeps its grey.
    QImage alpha(4, 4, QImage::Format_ARGB32);
    alpha.fill(Qt::transparent);
    alpha.setPixelColor(2, 2, grey);
    ASSERT_TRUE(list.Add(QStringLiteral("alpha"), QPixmap::fromImage(alpha)));
    // QColor compares alpha too, so this also proves the grey pixel stayed fully opaque.
    EXPECT_EQ(list.Picture(QStringLiteral("alpha")).toImage().pixelColor(2, 2), grey);
}

TEST(ImageCombo, AddItemNeedsAKeyOfTheBoundListAndKeepsTheText) {
    ImageList images;
    images.Add(QStringLiteral("drive1"), Filled(16, 16, Qt::red));
    ImageCombo combo;
    EXPECT_TRUE(combo.isEditable());
    EXPECT_EQ(combo.insertPolicy(), QComboBox::NoInsert);
    // The key exists in the list above, but the combo does not know that list yet, so the item is
    // refused.
    EXPECT_FALSE(combo.AddItem(QStringLiteral("/"), QStringLiteral("drive1"))); // none bound
    combo.SetImageList(&images);
    EXPECT_EQ(combo.Images(), &images);
    EXPECT_FALSE(combo.AddItem(QStringLiteral("/mnt/cd"), QStringLiteral("cddrive")));
    EXPECT_EQ(combo.count(), 0);

    EXPECT_TRUE(combo.AddItem(QStringLiteral("/"), QStringLiteral("drive1")));
    EXPECT_TRUE(combo.AddItem(QStringLiteral("/srv"), QStringLiteral("drive1")));
    EXPECT_EQ(combo.count(), 2);
    // A plain QComboBox makes the first item added to an empty combo current and shows its text.
    // Here the edit must stay empty.
    EXPECT_EQ(combo.Text(), QString()); // adding does not change the text
    EXPECT_FALSE(combo.itemIcon(0).isNull());
    EXPECT_EQ(combo.itemText(1), QStringLiteral("/srv"));

    combo.SetText(QStringLiteral("/srv/data"));
    EXPECT_TRUE(combo.AddItem(QStringLiteral("/media/usb"), QStringLiteral("drive1")));
    EXPECT_EQ(combo.Text(), QStringLiteral("/srv/data"));
    EXPECT_EQ(combo.lineEdit()->text(), QStringLiteral("/srv/data"));
}

TEST(ImageCombo, ASetOrTypedTextSelectsNoItemAndShowsNoPicture) {
    ImageList images;
    images.Add(QStringLiteral("drive1"), Filled(16, 16, Qt::red));
    Form form;
    auto* combo = new ImageCombo(&form);
    combo->resize(300, 24);
    combo->SetImageList(&images);
    combo->AddItem(QStringLiteral("/"), QStringLiteral("drive1"));
    combo->AddItem(QStringLiteral("/srv"), QStringLiteral("drive1"));
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Where the line edit sits with no item chosen. Qt moves it to the right to make room for the
    // current item's icon, so its x tells whether a picture is shown.
    const int textLeftAlone = combo->lineEdit()->x();

    // The chosen item's picture stands before its text.
    combo->setCurrentIndex(1);
    EXPECT_GT(combo->lineEdit()->x(), textLeftAlone);
    // This text matches no item, so the choice of item 1 must be dropped; otherwise its picture
    // would stay beside a foreign text.
    combo->SetText(QStringLiteral("/srv/data"));
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->Text(), QStringLiteral("/srv/data"));
    EXPECT_EQ(combo->lineEdit()->x(), textLeftAlone);

    // Typing after a choice: the typed text exactly, the cursor where the typing left it.
    combo->setCurrentIndex(0);
    combo->setFocus();
    // Puts the cursor behind the "/" without selecting it, so the keys add to the text instead of
    // replacing it.
    combo->lineEdit()->end(false);
    // "/" becomes "/srv", Left puts the cursor before the "v", and "-" makes "/sr-v". If dropping
    // the chosen item sent the cursor to the end, the result would be "/srv-". On the way the text
    // equals item 1, which must not get chosen by that.
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("srv"));
    QTest::keyClick(combo->lineEdit(), Qt::Key_Left);
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("-"));
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->Text(), QStringLiteral("/sr-v"));
    EXPECT_EQ(combo->lineEdit()->x(), textLeftAlone);
    EXPECT_EQ(combo->count(), 2);
}

TEST(ImageCombo, EnterGoesToTheWindowAndAddsNothing) {
    ImageList images;
    images.Add(QStringLiteral("drive1"), Filled(16, 16, Qt::red));
    Form form;
    auto* combo = new ImageCombo(&form);
    combo->SetImageList(&images);
    combo->AddItem(QStringLiteral("/"), QStringLiteral("drive1"));
    auto* find = new QPushButton(QStringLiteral("开始查找(&I)"), &form);
    find->move(0, 40);
    form.SetDefaultButton(find);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QSignalSpy clicks(find, &QPushButton::clicked);
    combo->setFocus();
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("/var"));
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    // One Return gives exactly one click, and the combo still has its single item because typed
    // text is not inserted.
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->Text(), QStringLiteral("/var"));
}

TEST(StatusBar, EverySetIsRecordedInOrderAndReplacesTheText) {
    QWidget window;
    window.resize(400, 300);
    // Declared after its parent window and so destroyed before it; in the other order the window
    // would delete an object on the stack.
    StatusBar bar(&window);
    QSignalSpy texts(&bar, &StatusBar::panelTextChanged);
    bar.SetPanelText(QStringLiteral("开始查找文件:*.txt..."));
    bar.SetPanelText(QStringLiteral("正在将查找到的文件信息添加到列表中..."));
    // Setting the same text again still counts, and so does the empty text after it: four sets,
    // four signals.
    bar.SetPanelText(QStringLiteral("正在将查找到的文件信息添加到列表中..."));
    bar.SetPanelText(QString());
    ASSERT_EQ(texts.count(), 4);
    EXPECT_EQ(texts.at(0).at(0).toString(), QStringLiteral("开始查找文件:*.txt..."));
    EXPECT_EQ(texts.at(2).at(0).toString(), texts.at(1).at(0).toString());
    EXPECT_EQ(texts.at(3).at(0).toString(), QString());
    EXPECT_EQ(bar.PanelText(), QString());
    EXPECT_EQ(bar.focusPolicy(), Qt::NoFocus);
}

namespace {

// Counts the paint events of a watched label and notes the text it had at the last one. Install it
// on a QLabel only, since the cast is not checked.
class PaintCounter : public QObject {
public:
    int paints = 0;
    QString seen;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            seen = static_cast<QLabel*>(watched)->text();
        }
        // False passes the event on, so the label still paints itself.
        return false;
    }
};

} // namespace

TEST(StatusBar, PaintsTheTextAtOnceWithoutTheEventLoop) {
    QWidget window;
    window.resize(400, 300);
    StatusBar bar(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QLabel* panel = bar.findChild<QLabel*>();
    ASSERT_NE(panel, nullptr);
    PaintCounter counter;
    // Installed after the window is exposed, so the paints of the first showing are not counted.
    // No event loop runs before the checks below, which means a counted paint must have happened
    // inside SetPanelText.
    panel->installEventFilter(&counter);
    bar.SetPanelText(QStringLiteral("在 /usr 中查找..."));
    EXPECT_GE(counter.paints, 1);
    EXPECT_EQ(counter.seen, QStringLiteral("在 /usr 中查找..."));
}

TEST(StatusBar, DocksToTheBottomAtFullWidth) {
    QWidget window;
    window.resize(400, 300);
    StatusBar bar(&window);
    // A size and place that docking has to override.
    bar.resize(50, 18);
    bar.move(7, 7);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The height is read from the bar; position and width are fixed by the window. With a bar 18
    // high, the top would be 300 - 18 = 282.
    EXPECT_EQ(bar.geometry(), QRect(0, 300 - bar.height(), 400, bar.height()));
    window.resize(640, 200);
    EXPECT_EQ(bar.geometry(), QRect(0, 200 - bar.height(), 640, bar.height()));
}

TEST(StatusBar, ThePanelStretchesWithTheBarDownToItsMinimum) {
    QWidget window;
    window.resize(472, 300);
    StatusBar bar(&window);
    const int dpi = bar.logicalDpiX();
    // In twips, 1440 to the inch: at 96 dpi this is 2000 * 96 / 1440 = 133.3, so 133 pixels.
    bar.SetPanelMinWidth(2000);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QLabel* panel = bar.findChild<QLabel*>();
    ASSERT_NE(panel, nullptr);
    // The widths go up and down, so a panel that grows but does not shrink again would fail. At 96
    // dpi the width 133 is exactly the minimum.
    for (const int width : {472, 1280, 900, 200, 133, 640}) {
        window.resize(width, 300);
        EXPECT_EQ(panel->geometry(),
                  QRect(0, 0, std::max(width, qRound(2000.0 * dpi / 1440)), bar.height()))
            << width;
    }
}

TEST(EditableCombos, TheTextIsExactlyWhatWasTyped) {
    // No completion: typing the start of an item must not turn the text into that item.
    ImageList images;
    images.Add(QStringLiteral("drive1"), Filled(16, 16, Qt::red));
    Form form;
    auto* icbo = new ImageCombo(&form);
    icbo->SetImageList(&images);
    icbo->AddItem(QStringLiteral("/srv"), QStringLiteral("drive1"));
    QComboBox* cbo = MakeEditableCombo(&form);
    cbo->move(0, 40);
    cbo->addItem(QStringLiteral("*.txt"));
    // Adding the first item to a plain combo chooses it; without this reset the keys would go into
    // "*.txt" instead of an empty edit.
    cbo->setCurrentIndex(-1);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    icbo->setFocus();
    QTest::keyClicks(icbo->lineEdit(), QStringLiteral("/s"));
    EXPECT_EQ(icbo->Text(), QStringLiteral("/s"));
    cbo->setFocus();
    // Differs from the start of "*.txt" in case only. The usual QComboBox completer ignores case
    // and would change what was typed.
    QTest::keyClicks(cbo->lineEdit(), QStringLiteral("*.T"));
    EXPECT_EQ(cbo->currentText(), QStringLiteral("*.T"));
    // Return is a second chance for the text to be matched to the item or inserted as a new one;
    // neither may happen.
    QTest::keyClick(cbo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(cbo->currentText(), QStringLiteral("*.T"));
    EXPECT_EQ(cbo->count(), 1);
}
