/*
 * Checks how the drives of a mount table end up in the folder box. The fixture loads the pictures
 * into an image list, ties that to the box and writes a small table to a temporary folder;
 * FillDriveList then reads the table through Sources and appends the items. The tests look at
 * texts, pictures, selection and what was in the box before.
 */
#include "shell/modBrowse.h"

#include "resources/Resources.h"
#include "toolkit/ImageCombo.h"
#include "toolkit/ImageList.h"

#include "QtTestSupport.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

using Fixture = testsupport::TempFolder;

class DriveCombo : public ::testing::Test {
protected:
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

    // No sys tree is written in this fixture, so the pictures follow from the table alone.
    modBrowse::DriveSources Sources() const { return {m_fs.Bytes("mountinfo"), m_fs.Bytes("sys")}; }

    Fixture m_fs;
    toolkit::ImageList m_pictures;
    toolkit::ImageCombo m_combo;
};

// The table has five lines and the box gets four items, because /proc is left out.
TEST_F(DriveCombo, AppendsOneItemPerDriveWithItsPicture) {
    modBrowse::FillDriveList(m_combo, Sources());
    ASSERT_EQ(m_combo.count(), 4);
    const QStringList texts = {"/", "/tmp", "/media/anna/DVD Disc", "/mnt/share"};
    const QStringList keys = {"drive1", "drive1", "cddrive", "dirvenet"};
    for (int i = 0; i < m_combo.count(); ++i) {
        EXPECT_EQ(m_combo.itemText(i), texts[i]);
        EXPECT_FALSE(m_combo.itemIcon(i).isNull()) << keys[i].toStdString();
        // Both images are brought to the same pixel format, so that the comparison is about the
        // picture and not about how it is stored.
        const QImage shown = m_combo.itemIcon(i).pixmap(16, 16).toImage();
        const QImage expected = m_pictures.Picture(keys[i]).toImage();
        EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32),
                  expected.convertToFormat(QImage::Format_ARGB32))
            << keys[i].toStdString();
    }
}

TEST_F(DriveCombo, SelectsNoneAndKeepsTheText) {
    for (const QString& text : {QString(), QStringLiteral("/srv/anna/文档")}) {
        toolkit::ImageCombo combo;
        combo.SetImageList(&m_pictures);
        combo.SetText(text);
        modBrowse::FillDriveList(combo, Sources());
        EXPECT_EQ(combo.count(), 4);
        // A QComboBox selects the first item added to an empty box by itself, which would also
        // replace the typed text. Index -1 shows that filling the box undoes or prevents this.
        EXPECT_EQ(combo.currentIndex(), -1);
        EXPECT_EQ(combo.Text(), text);
        ASSERT_NE(combo.lineEdit(), nullptr);
        EXPECT_EQ(combo.lineEdit()->text(), text);
    }
}

TEST_F(DriveCombo, AppendsAfterWhatIsThere) {
    m_combo.AddItem("first", "default");
    modBrowse::FillDriveList(m_combo, Sources());
    // One item was there and four are appended, so the root folder moves to index 1.
    ASSERT_EQ(m_combo.count(), 5);
    EXPECT_EQ(m_combo.itemText(0), "first");
    EXPECT_EQ(m_combo.itemText(1), "/");
}

TEST_F(DriveCombo, NoTableAddsNothing) {
    m_combo.SetText("typed");
    modBrowse::FillDriveList(m_combo, {m_fs.Bytes("none"), m_fs.Bytes("sys")});
    EXPECT_EQ(m_combo.count(), 0);
    EXPECT_EQ(m_combo.Text(), "typed");
}

} // namespace
