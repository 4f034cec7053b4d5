/*
 * Fills an ImageCombo from a made-up mount table and checks its items, their pictures and the text
 * in the box. FillDriveList appends the items at once from the table; drives that need a closer
 * look are asked on other threads, and the answers change or remove items when the event loop
 * hands them over. Two tests hold those questions with HeldCalls to see the box before and after
 * the answers. Their order matters: install the hook, fill, wait for the calls, release, wait for
 * the idle pool, clear the hook.
 */
#include "shell/modBrowse.h"

#include "resources/Resources.h"
#include "toolkit/ImageCombo.h"
#include "toolkit/ImageList.h"

#include "QtTestSupport.h"
#include "support_held.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Fixture = testsupport::TempFolder;

class DriveCombo : public ::testing::Test {
protected:
    // Five rows give four items, because the proc row is no drive. No sys tree is written, so the
    // pictures here come from what the rows say.
    DriveCombo() {
        resources::Init();
        for (const QString& key : resources::PictureKeys()) {
            m_pictures.Add(key, resources::Picture(key));
        }
        m_combo.SetImageList(&m_pictures);
        m_fs.Write("mountinfo", "29 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                "22 29 0:21 / /proc rw - proc proc rw\n"
                                "32 29 0:28 / /tmp rw - tmpfs tmpfs rw\n"
                                "35 29 11:0 / /media/anna/DVD\\040Disc ro - iso9660 /dev/sr0 ro\n"
                                "36 29 0:51 / /mnt/share rw - cifs //fileserver/public rw\n");
    }

    modBrowse::DriveSources Sources() const { return {m_fs.Bytes("mountinfo"), m_fs.Bytes("sys")}; }

    Fixture m_fs;
    toolkit::ImageList m_pictures;
    toolkit::ImageCombo m_combo;
};

TEST_F(DriveCombo, AppendsOneItemPerDriveWithItsPicture) {
    modBrowse::FillDriveList(m_combo, Sources());
    ASSERT_EQ(m_combo.count(), 4);
    const QStringList texts = {"/", "/tmp", "/media/anna/DVD Disc", "/mnt/share"};
    const QStringList keys = {"drive1", "drive1", "cddrive", "dirvenet"};
    for (int i = 0; i < m_combo.count(); ++i) {
        EXPECT_EQ(m_combo.itemText(i), texts[i]);
        EXPECT_FALSE(m_combo.itemIcon(i).isNull()) << keys[i].toStdString();
        // An icon that is not null may still be the wrong one, so the pixels are compared. Both
        // sides go to one format first, since QImage treats images of different formats as
        // unequal.
        const QImage shown = m_combo.itemIcon(i).pixmap(16, 16).toImage();
        const QImage expected = m_pictures.Picture(keys[i]).toImage();
        EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32),
                  expected.convertToFormat(QImage::Format_ARGB32))
            << keys[i].toStdString();
    }
}

TEST_F(DriveCombo, SelectsNoneAndKeepsTheText) {
    // A plain QComboBox makes the first item added to an empty box current, which would put "/" in
    // place of the text. Index -1 and the unchanged text show that filling does not do so, for an
    // empty and a typed text.
    for (const QString& text : {QString(), QStringLiteral("/srv/anna/文档")}) {
        toolkit::ImageCombo combo;
        combo.SetImageList(&m_pictures);
        combo.SetText(text);
        modBrowse::FillDriveList(combo, Sources());
        EXPECT_EQ(combo.count(), 4);
        EXPECT_EQ(combo.currentIndex(), -1);
        EXPECT_EQ(combo.Text(), text);
        ASSERT_NE(combo.lineEdit(), nullptr);
        EXPECT_EQ(combo.lineEdit()->text(), text);
    }
}

TEST_F(DriveCombo, AppendsAfterWhatIsThere) {
    m_combo.AddItem("first", "default");
    modBrowse::FillDriveList(m_combo, Sources());
    ASSERT_EQ(m_combo.count(), 5);
    EXPECT_EQ(m_combo.itemText(0), "first");
    EXPECT_EQ(m_combo.itemText(1), "/");
}

QImage Shown(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The drives a call must settle are asked on a thread: the list is there at once, each drive with
// its kind's picture, while every question is held; the answers settle the items when they come.
TEST_F(DriveCombo, AskedDrivesShowTheirKindsPictureUntilTheAnswersSettleThem) {
    // A file bound over a file (no drive), a removable stick, a fixed disk.
    m_fs.Write("hosts", "127.0.0.1 localhost\n");
    // The removable file belongs to the disk sdb, but 8:17 leads to its partition sdb1, so the
    // answer has to be found one directory up.
    m_fs.Write("sys/devices/usb1/1-1/block/sdb/removable", "1\n");
    m_fs.Write("sys/devices/usb1/1-1/block/sdb/sdb1/partition", "1\n");
    m_fs.Link(m_fs.Path("sys/devices/usb1/1-1/block/sdb/sdb1"), "sys/dev/block/8:17");
    // Replaces the constructor's table. The items start as "/", hosts, the stick and /tmp, at 0 to
    // 3, which are the indexes the cases choose by.
    m_fs.Write("mountinfo", "29 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                            "50 29 8:2 /etc/hosts " +
                                m_fs.Path("hosts").toUtf8() +
                                " rw - ext4 /dev/sda2 rw\n"
                                "51 29 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n"
                                "52 29 0:28 / /tmp rw - tmpfs tmpfs rw\n");
    struct Case {
        const char* what;
        std::function<void(toolkit::ImageCombo&)> choose; // what the user does meanwhile
        QString text;                                     // what the box says in the end
    };
    const Case cases[] = {
        {"nothing chosen", [](toolkit::ImageCombo&) {}, QString()},
        {"a folder typed", [](toolkit::ImageCombo& c) { c.SetText(QStringLiteral("/srv/文档")); },
         QStringLiteral("/srv/文档")},
        // The item that goes was the chosen one: its text stays, with no item chosen.
        {"the file chosen", [](toolkit::ImageCombo& c) { c.setCurrentIndex(1); },
         m_fs.Path("hosts")},
        {"the stick chosen", [](toolkit::ImageCombo& c) { c.setCurrentIndex(2); },
         QStringLiteral("/media/stick")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        toolkit::ImageCombo combo;
        combo.SetImageList(&m_pictures);
        // Declared after the combo, so when an ASSERT leaves early the gate opens before the combo
        // is destroyed.
        testsupport::HeldCalls held;
        modBrowse::SetBeforeAsk(held.StdHook([](const QString&) { return true; }));
        modBrowse::FillDriveList(combo, Sources());
        ASSERT_EQ(combo.count(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Shown(combo.itemIcon(i)), Shown(m_pictures.Picture("drive1"))) << i;
        }
        // Three of the four: the tmpfs on /tmp needs no question. All three have to be at the gate
        // together, so no question may wait for another's answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.Waiting() == 3; }));
        c.choose(combo);
        held.Release();
        // Has to follow Release(), since the pool cannot empty while calls are held. It also runs
        // the pending events, which bring the answers to the combo.
        ASSERT_TRUE(testsupport::PoolIdle());
        ASSERT_EQ(combo.count(), 3);
        EXPECT_EQ(combo.itemText(0), "/");
        EXPECT_EQ(combo.itemText(1), "/media/stick");
        EXPECT_EQ(combo.itemText(2), "/tmp");
        EXPECT_EQ(Shown(combo.itemIcon(1)), Shown(m_pictures.Picture("dirve2")));
        EXPECT_EQ(Shown(combo.itemIcon(0)), Shown(m_pictures.Picture("drive1")));
        EXPECT_EQ(combo.Text(), c.text);
        EXPECT_EQ(combo.lineEdit()->text(), c.text);
        // Removing hosts at 1 moves the chosen stick from 2 to 1. When hosts itself was chosen,
        // its text stays but no index does.
        EXPECT_EQ(combo.currentIndex(), c.text == "/media/stick" ? 1 : -1);
        // A late call would mean that the time limit let it go instead of Release(), as happens
        // when filling the box waits for its own questions.
        EXPECT_EQ(held.Late(), 0);
        modBrowse::SetBeforeAsk({});
    }
}

// A box gone before its answers come is not settled: nothing is touched.
TEST_F(DriveCombo, AnswersForABoxThatIsGoneGoNowhere) {
    testsupport::HeldCalls held;
    modBrowse::SetBeforeAsk(held.StdHook([](const QString&) { return true; }));
    {
        toolkit::ImageCombo combo;
        combo.SetImageList(&m_pictures);
        modBrowse::FillDriveList(combo, Sources());
        // The questions are for "/" and the disc; /tmp and the share are not asked. The combo is
        // destroyed at the end of this block with both still held.
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.Waiting() == 2; }));
    }
    held.Release();
    EXPECT_TRUE(testsupport::PoolIdle());
    modBrowse::SetBeforeAsk({});
}

TEST_F(DriveCombo, NoTableAddsNothing) {
    m_combo.SetText("typed");
    modBrowse::FillDriveList(m_combo, {m_fs.Bytes("none"), m_fs.Bytes("sys")});
    EXPECT_EQ(m_combo.count(), 0);
    EXPECT_EQ(m_combo.Text(), "typed");
}

} // namespace
