/*
 * Checks how a mount table and a sysfs tree become the list of drives, each a mount point with a
 * picture key. FakeMachine builds the tree in a temporary folder and writes the table a test gives
 * it; ListDrives then reads both through the paths in DriveSources, so the machine running the
 * tests has no say in the device lookups. ReadDriveTable is the step that uses the table alone and
 * marks the drives still to be asked about, and one test compares its result with the settled
 * list. Results are compared whole and in order, so a missing, extra or misplaced drive fails.
 */
#include "shell/modBrowse.h"

#include "QtTestSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using modBrowse::Drive;
using modBrowse::DriveSources;
using modBrowse::ListDrives;
using Fixture = testsupport::TempFolder;

using Items = std::vector<std::pair<std::string, std::string>>;

// Turns drives into pairs of plain strings that a vector comparison can check in one go. The mount
// point stays raw bytes, so names are compared exactly as decoded from the table.
Items ItemsOf(const std::vector<Drive>& drives) {
    Items items;
    for (const Drive& d : drives) {
        items.emplace_back(d.mountPoint, d.imageKey.toStdString());
    }
    return items;
}

// A sysfs tree as the kernel lays it out: devices under devices/, reached through the
// dev/block/MAJ:MIN, class/block/NAME and block/NAME links.
class FakeMachine {
public:
    // Each part is given as its name and minor number under the disk's major, so sdb2 with 18 is
    // device 8:18. The mount tables in the tests refer to these numbers and names; changing one
    // here changes which picture a row gets.
    FakeMachine() {
        AddDisk("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "sda", 8, 0, "0",
                {{"sda1", 1}, {"sda2", 2}});
        // A USB stick that says it is removable.
        AddDisk("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0", "sdb", 8, 16,
                "1", {{"sdb1", 17}, {"sdb2", 18}});
        // A USB card reader that does not.
        AddDisk("pci0000:00/0000:00:14.0/usb2/2-3/2-3:1.0/host7/target7:0:0/7:0:0:0", "sdc", 8, 32,
                "0", {{"sdc1", 33}});
        // The drive says it is removable, like the stick, yet its mounts are expected as cddrive,
        // so being optical has to win over being removable.
        AddDisk("pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0", "sr0", 11, 0, "1", {});
        // The two floppy drives differ by minor number and name only, and get different pictures:
        // fd0 gives 35floppy and fd1 gives 525floppy. There is no fd2 in the tree, and the case
        // that mounts it expects the plain removable picture.
        AddDisk("platform/floppy.0", "fd0", 2, 0, "1", {});
        AddDisk("platform/floppy.1", "fd1", 2, 1, "1", {});
        // Backs the image mounts. It is neither removable nor below a USB device, so an ext4 image
        // on it counts as a fixed drive.
        AddDisk("virtual", "loop0", 7, 0, "0", {});
        // An NVMe disk: its partitions are named with a "p".
        AddDisk("pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0", "nvme0n1", 259, 0, "0",
                {{"nvme0n1p1", 1}});
    }

    DriveSources Sources() const { return {m_fs.Bytes("mountinfo"), m_fs.Bytes("sys")}; }

    void MountTable(const QByteArray& text) const { m_fs.Write("mountinfo", text); }

    // Writes the table before reading it, so each call sees just the rows it was given, while the
    // sysfs tree stays as the constructor made it.
    std::vector<Drive> List(const QByteArray& table) const {
        MountTable(table);
        return ListDrives(Sources());
    }

    const Fixture& Files() const { return m_fs; }

private:
    // Lays out one disk and its partitions. For fd0 the directory is
    // sys/devices/platform/floppy.0/block/fd0, and the links sys/block/fd0, sys/class/block/fd0
    // and sys/dev/block/2:0 lead to it. The parent path matters as well as the name: for sdc,
    // which says 0 in its removable file, the usb2 in that path is what sets it apart from the
    // fixed sda.
    void AddDisk(const QString& parent, const QString& name, int major, int minor,
                 const QByteArray& removable, const std::vector<std::pair<QString, int>>& parts) {
        const QString disk = "sys/devices/" + parent + "/block/" + name;
        m_fs.Write(disk + "/removable", removable + "\n");
        m_fs.Write(disk + "/dev", QByteArray::number(major) + ":" + QByteArray::number(minor));
        m_fs.Link(m_fs.Path(disk), "sys/block/" + name);
        m_fs.Link(m_fs.Path(disk), "sys/class/block/" + name);
        m_fs.Link(m_fs.Path(disk), QStringLiteral("sys/dev/block/%1:%2").arg(major).arg(minor));
        // A partition lies inside its disk's directory and has no removable file of its own, so a
        // lookup that arrives at sdb1 has to go up to sdb for it. It is linked by name and by
        // number, but not under sys/block, which holds whole disks.
        for (const auto& [part, partMinor] : parts) {
            m_fs.Write(disk + "/" + part + "/partition", QByteArray::number(partMinor) + "\n");
            m_fs.Link(m_fs.Path(disk + "/" + part), "sys/class/block/" + part);
            m_fs.Link(m_fs.Path(disk + "/" + part),
                      QStringLiteral("sys/dev/block/%1:%2").arg(major).arg(partMinor));
        }
    }

    Fixture m_fs;
};

// What a desktop machine's table looks like, pseudo file systems and all.
const QByteArray kDesktopTable =
    "22 29 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
    "23 29 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:13 - proc proc rw\n"
    "24 29 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8131880k,mode=755\n"
    "25 24 0:23 / /dev/pts rw,nosuid,noexec,relatime shared:3 - devpts devpts rw,gid=5,mode=620\n"
    "26 29 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,size=1631360k\n"
    "29 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "30 22 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw\n"
    "31 24 0:27 / /dev/shm rw,nosuid,nodev shared:4 - tmpfs tmpfs rw\n"
    "32 29 0:28 / /tmp rw,nosuid,nodev shared:14 - tmpfs tmpfs rw,size=8156800k\n"
    "33 29 7:0 / /snap/core22/1033 ro,nodev,relatime shared:30 - squashfs /dev/loop0 ro\n"
    "34 29 8:1 / /boot/efi rw,relatime shared:31 - vfat /dev/sda1 rw,fmask=0077,dmask=0077\n"
    "35 29 8:17 / /media/anna/USB\\040STICK rw,nosuid,nodev,relatime shared:400 - vfat /dev/sdb1 "
    "rw,uid=1000,gid=1000\n"
    "36 29 11:0 / /media/anna/DVD\\040Disc ro,nosuid,nodev,relatime shared:402 - iso9660 "
    "/dev/sr0 ro,nojoliet,check=s\n"
    "37 29 2:0 / /mnt/floppy rw,relatime shared:403 - vfat /dev/fd0 rw\n"
    "38 29 2:1 / /mnt/floppy2 rw,relatime shared:404 - msdos /dev/fd1 rw\n"
    "39 29 0:50 / /mnt/nfs rw,relatime shared:405 - nfs4 fileserver:/export/home "
    "rw,vers=4.2,addr=10.0.0.2\n"
    "40 29 0:51 / /mnt/share rw,relatime shared:406 - cifs //fileserver/public rw,vers=3.1.1\n"
    "41 26 0:52 / /run/user/1000 rw,nosuid,nodev,relatime shared:300 - tmpfs tmpfs rw,mode=700\n"
    "42 26 8:33 / /run/media/anna/CARD rw,nosuid,nodev,relatime shared:410 - exfat /dev/sdc1 rw\n"
    "43 22 0:7 / /sys/kernel/debug rw,nosuid,nodev,noexec,relatime shared:25 - debugfs debugfs "
    "rw\n";

// Twenty rows give ten drives. Four rows are tmpfs, and only /tmp is listed: /run, /dev/shm and
// /run/user/1000 are left out for where they are mounted. Being below /run is not enough to drop a
// mount, as the card under /run/media stays. The squashfs under /snap goes, and \040 becomes a
// space.
TEST(DriveList, DesktopTableGivesItsDrivesInTableOrder) {
    FakeMachine machine;
    const Items expected = {
        {"/", "drive1"},
        {"/tmp", "drive1"},
        {"/boot/efi", "drive1"},
        {"/media/anna/USB STICK", "dirve2"},
        {"/media/anna/DVD Disc", "cddrive"},
        {"/mnt/floppy", "35floppy"},
        {"/mnt/floppy2", "525floppy"},
        {"/mnt/nfs", "dirvenet"},
        {"/mnt/share", "dirvenet"},
        {"/run/media/anna/CARD", "dirve2"},
    };
    EXPECT_EQ(ItemsOf(machine.List(kDesktopTable)), expected);
}

// One row of the table with the picture it should give. The text in what names the test as well,
// so it has to stay unique among the cases after its punctuation is replaced.
struct KindCase {
    const char* what;
    const char* line; // one line of the table, after "50 29 "
    const char* key;  // "" when the mount is not listed
};

// GoogleTest finds this overload by argument type and prints the case by its description instead
// of dumping the bytes of the struct.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.what;
}

class DriveKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(DriveKind, DecidesThePictureOrLeavesTheMountOut) {
    const KindCase c = GetParam();
    FakeMachine machine;
    // The prefix supplies the mount ID and parent ID. The case's line goes on from there with the
    // device number, the root within the file system, the mount point and the options.
    const auto drives = machine.List(QByteArray("50 29 ") + c.line + "\n");
    // Tests the first character, not the pointer: an empty key stands for a mount that must not be
    // listed at all.
    if (*c.key == '\0') {
        EXPECT_TRUE(drives.empty()) << c.what;
    } else {
        // Has to stop the test on a mismatch, because the next check reads drives[0].
        ASSERT_EQ(drives.size(), 1u) << c.what;
        EXPECT_EQ(drives[0].imageKey.toStdString(), c.key) << c.what;
    }
}

// Many cases come in pairs that differ in the one thing that decides. The btrfs rows have device
// numbers such as 0:45 that the sysfs tree lacks, so the source name leads to the disk: /dev/sdb2
// is on the stick and gives dirve2, /dev/sda2 gives drive1. Squashfs is dropped under /snap but
// kept at /rofs. The /runner and /devel rows make sure that /run and /dev match whole path
// components, not leading letters.
INSTANTIATE_TEST_SUITE_P(
    Table, DriveKind,
    ::testing::Values(
        KindCase{"container root", "0:40 / / rw - overlay overlay rw,lowerdir=/l,upperdir=/u",
                 "drive1"},
        KindCase{"btrfs by its source name", "0:45 /@home /home rw - btrfs /dev/sdb2 rw", "dirve2"},
        KindCase{"btrfs on a fixed disk", "0:46 / /data rw - btrfs /dev/sda2 rw", "drive1"},
        KindCase{"nvme partition", "259:1 / /srv rw - xfs /dev/nvme0n1p1 rw", "drive1"},
        KindCase{"unknown device", "0:47 / /pool rw - zfs tank/pool rw", "drive1"},
        KindCase{"loop image", "7:0 / /mnt/image ro - ext4 /dev/loop0 ro", "drive1"},
        KindCase{"squashfs outside /snap", "7:0 / /rofs ro - squashfs /dev/loop0 ro", "drive1"},
        KindCase{"snap image", "7:0 / /snap/firefox/1 ro - squashfs /dev/loop0 ro", ""},
        KindCase{"ramfs", "0:48 / /mnt/ram rw - ramfs ramfs rw", "drive1"},
        KindCase{"udf disc", "11:0 / /mnt/bd ro - udf /dev/sr0 ro", "cddrive"},
        KindCase{"optical by device", "11:0 / /mnt/cd ro - vfat /dev/sr0 ro", "cddrive"},
        KindCase{"iso image", "7:0 / /mnt/iso ro - iso9660 /dev/loop0 ro", "cddrive"},
        KindCase{"other floppy", "2:2 / /mnt/fd2 rw - vfat /dev/fd2 rw", "dirve2"},
        KindCase{"smb3", "0:60 / /mnt/smb rw - smb3 //nas/media rw", "dirvenet"},
        KindCase{"sshfs", "0:61 / /mnt/ssh rw - fuse.sshfs anna@host:/export/anna rw", "dirvenet"},
        KindCase{"9p", "0:62 / /mnt/host rw - 9p hostshare rw,trans=virtio", "dirvenet"},
        KindCase{"nfs", "0:63 / /net/home rw - nfs nas:/home rw", "dirvenet"},
        KindCase{"remote fuse by source", "0:64 / /mnt/r rw - fuse.unknownfs host:/x rw",
                 "dirvenet"},
        KindCase{"local fuse", "0:65 / /mnt/enc rw - fuse.encfs encfs rw", "drive1"},
        KindCase{"proc", "0:21 / /mnt/proc rw - proc proc rw", ""},
        KindCase{"cgroup", "0:30 / /mnt/cg rw - cgroup cgroup rw,cpu", ""},
        KindCase{"autofs", "0:31 / /misc rw - autofs systemd-1 rw", ""},
        KindCase{"binfmt_misc", "0:32 / /proc/sys/fs/binfmt_misc rw - binfmt_misc binfmt_misc rw",
                 ""},
        KindCase{"shared memory", "0:24 / /dev/shm rw - tmpfs tmpfs rw", ""},
        KindCase{"user runtime", "0:52 / /run/user/1000 rw - tmpfs tmpfs rw", ""},
        KindCase{"run itself", "0:24 / /run rw - tmpfs tmpfs rw", ""},
        KindCase{"desktop media", "8:17 / /run/media/anna/STICK rw - vfat /dev/sdb1 rw", "dirve2"},
        KindCase{"a name that starts like /run", "8:2 / /runner rw - ext4 /dev/sda2 rw", "drive1"},
        KindCase{"a name that starts like /dev", "8:2 / /devel rw - ext4 /dev/sda2 rw", "drive1"},
        KindCase{"efivarfs", "0:33 / /sys/firmware/efi/efivars rw - efivarfs efivarfs rw", ""}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so other
        // characters become underscores: "squashfs outside /snap" turns into
        // squashfs_outside__snap.
        std::string name;
        for (const char* p = info.param.what; *p; ++p) {
            // The cast is needed because isalnum is undefined for a negative char.
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

TEST(DriveList, DecodesEscapedCharactersInMountPoints) {
    FakeMachine machine;
    const auto drives =
        machine.List("50 29 8:2 / /mnt/a\\040b\\011c\\134d\\012e rw - ext4 /dev/sda2 rw\n"
                     "51 29 8:2 / /mnt/\\346\\226\\207\\344\\273\\266 rw - ext4 /dev/sda2 rw\n"
                     "52 29 8:2 / /mnt/bad\\9 rw - ext4 /dev/sda2 rw\n");
    // The octal escapes \040, \011, \134 and \012 are space, tab, backslash and newline. Decoding
    // is a single pass, so the backslash made from \134 does not start a new escape with the d
    // after it. Escaped bytes above 127 are put back one by one, \346 as e6, and together form
    // UTF-8. A backslash without three octal digits, as in \9, stays as written.
    const Items expected = {{"/mnt/a b\tc\\d\ne", "drive1"},
                            {"/mnt/\xe6\x96\x87\xe4\xbb\xb6", "drive1"},
                            {"/mnt/bad\\9", "drive1"}};
    EXPECT_EQ(ItemsOf(drives), expected);
}

TEST(DriveList, MountPointMountedOverShowsOnceAsTheTopMount) {
    FakeMachine machine;
    const auto drives = machine.List("29 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                     "60 29 8:1 / /mnt/x rw - ext4 /dev/sda1 rw\n"
                                     "61 29 8:17 / /mnt/usb rw - vfat /dev/sdb1 rw\n"
                                     "62 60 0:70 / /mnt/x rw - nfs4 nas:/x rw\n"
                                     // The same mount seen twice through a shared subtree.
                                     "63 29 8:17 / /mnt/usb rw - vfat /dev/sdb1 rw\n"
                                     // An automount point with its file system over it.
                                     "64 29 0:31 / /misc rw - autofs systemd-1 rw\n"
                                     "65 64 8:18 / /misc rw - ext4 /dev/sdb2 rw\n");
    // A mount point keeps the place of its first row but takes the kind of its last. /mnt/x
    // therefore stands before /mnt/usb, although the nfs4 row that gives its picture comes after
    // it. For /misc the ext4 row replaces the autofs one, which by itself would not be listed.
    const Items expected = {
        {"/", "drive1"}, {"/mnt/x", "dirvenet"}, {"/mnt/usb", "dirve2"}, {"/misc", "dirve2"}};
    EXPECT_EQ(ItemsOf(drives), expected);
}

// Only the top mount can be reached, so the drive below must not show. This fixes an order:
// dropping the proc row before rows for the same mount point are merged would bring the hidden
// ext4 drive back.
TEST(DriveList, PseudoFileSystemMountedOverADriveHidesIt) {
    FakeMachine machine;
    const auto drives = machine.List("60 29 8:1 / /mnt/x rw - ext4 /dev/sda1 rw\n"
                                     "61 60 0:21 / /mnt/x rw - proc proc rw\n");
    EXPECT_TRUE(drives.empty());
}

// Both rows bind a part of the same file system, so the table does not tell them apart. The mount
// points have to exist in the test's folder, because the file is recognised by looking at it:
// hosts is dropped and the directory data stays.
TEST(DriveList, FileBindMountsAreNoDrives) {
    FakeMachine machine;
    machine.Files().Write("etc/hosts", "127.0.0.1 localhost\n");
    machine.Files().MakeDir("data");
    const QByteArray table = "50 29 8:2 /etc/hosts " + machine.Files().Path("etc/hosts").toUtf8() +
                             " rw - ext4 /dev/sda2 rw\n"
                             "51 29 8:2 /data " +
                             machine.Files().Path("data").toUtf8() + " rw - ext4 /dev/sda2 rw\n";
    const Items expected = {{machine.Files().Bytes("data"), "drive1"}};
    EXPECT_EQ(ItemsOf(machine.List(table)), expected);
}

TEST(DriveList, NetworkAndUserSpaceMountsAreNeverLookedAt) {
    // The mount points are plain files here: were they looked at, the items would be dropped as
    // file mounts. A network mount, and a user-space file system even on a disk, are listed from
    // the table alone.
    FakeMachine machine;
    machine.Files().Write("remote", "");
    machine.Files().Write("ntfs", "");
    const QByteArray table = "50 29 0:70 / " + machine.Files().Path("remote").toUtf8() +
                             " rw - nfs nas:/x rw\n" + "51 29 0:71 / " +
                             machine.Files().Path("ntfs").toUtf8() + " rw - fuseblk /dev/sda2 rw\n";
    // Both files are still listed, which shows that nothing looked at them. The picture for
    // fuseblk is drive1, the one for a local file system.
    const Items expected = {{machine.Files().Bytes("remote"), "dirvenet"},
                            {machine.Files().Bytes("ntfs"), "drive1"}};
    EXPECT_EQ(ItemsOf(machine.List(table)), expected);
}

TEST(DriveList, SkipsMalformedLines) {
    FakeMachine machine;
    const auto drives = machine.List("\n"
                                     "garbage\n"
                                     "50 29 8:2 / /a rw shared:1\n"
                                     "51 29 8:2 / /b rw shared:1 -\n"
                                     "52 29 8:2 / /c rw shared:1 master:2 - ext4 /dev/sda2 rw\n"
                                     "53 29 8:2 / /d rw - ext4\n");
    // The row for /a has no separating dash and the one for /b has nothing after it, so both go.
    // The row for /c passes with two optional fields before the dash, whose number varies from row
    // to row. The row for /d passes with a file system type and no source. A bad row does not stop
    // the rows after it.
    const Items expected = {{"/c", "drive1"}, {"/d", "drive1"}};
    EXPECT_EQ(ItemsOf(drives), expected);
}

// The table alone: every drive with the picture its kind gives, and whether a call must settle
// it. Nothing is looked at: a mount point that is a file, or that does not exist, is listed.
TEST(DriveTable, GivesEachDriveItsKindsPictureAndWhetherToAsk) {
    FakeMachine machine;
    machine.Files().Write("etc/hosts", "127.0.0.1 localhost\n");
    // Only writes the table, so that ReadDriveTable can be called on it directly before ListDrives
    // reads the same rows.
    machine.MountTable("29 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                       "50 29 8:2 /etc/hosts " +
                       machine.Files().Path("etc/hosts").toUtf8() +
                       " rw - ext4 /dev/sda2 rw\n"
                       "51 29 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n"
                       "52 29 0:28 / /tmp rw - tmpfs tmpfs rw\n"
                       "53 29 0:50 / /mnt/nfs rw - nfs4 nas:/x rw\n"
                       "54 29 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
                       "55 29 0:65 / /mnt/enc rw - fuse.encfs encfs rw\n"
                       "56 29 8:1 / /nowhere/at/all rw - ext4 /dev/sda1 rw\n"
                       "57 29 0:21 / /mnt/proc rw - proc proc rw\n");
    // The defaulted comparison checks all three fields, so the vectors can be compared whole. A
    // wrong ask flag fails just as a wrong picture does.
    struct Seen {
        std::string mountPoint;
        std::string key;
        bool ask;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const modBrowse::TableDrive& d : modBrowse::ReadDriveTable(machine.Sources())) {
        EXPECT_EQ(d.entry.mountPoint, d.drive.mountPoint);
        seen.push_back({d.drive.mountPoint, d.drive.imageKey.toStdString(), d.ask});
    }
    // Disk mounts are to be asked, even the disc, whose picture does not change afterwards; tmpfs,
    // network and fuse mounts are final as they stand. The stick still has drive1 here, since the
    // table does not say that its disk is removable. The proc row is missing because it is no
    // drive even before asking.
    const std::vector<Seen> expected = {
        {"/", "drive1", true},
        {machine.Files().Bytes("etc/hosts"), "drive1", true},
        {"/media/stick", "drive1", true},
        {"/tmp", "drive1", false},
        {"/mnt/nfs", "dirvenet", false},
        {"/media/cd", "cddrive", true},
        {"/mnt/enc", "drive1", false},
        {"/nowhere/at/all", "drive1", true},
    };
    EXPECT_EQ(seen, expected);
    // Asked, each gives what the whole list gives.
    const Items settled = {{"/", "drive1"},
                           {"/media/stick", "dirve2"},
                           {"/tmp", "drive1"},
                           {"/mnt/nfs", "dirvenet"},
                           {"/media/cd", "cddrive"},
                           {"/mnt/enc", "drive1"},
                           {"/nowhere/at/all", "drive1"}};
    // Two things change against the table: the hosts file is gone, and the stick now has dirve2. A
    // mount point that does not exist stays, so only one found to be a file is dropped, not one
    // that cannot be looked at.
    EXPECT_EQ(ItemsOf(ListDrives(machine.Sources())), settled);
}

TEST(DriveList, MissingTableOrSysfsGivesWhatCanBeKnown) {
    Fixture fs;
    // A table that cannot be read gives an empty list, not a failure.
    EXPECT_TRUE(ListDrives({fs.Bytes("no-such-file"), fs.Bytes("sys")}).empty());

    fs.Write("mountinfo", "50 29 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n"
                          "51 29 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n");
    // Without a sysfs tree nothing says that the stick is removable, so it falls back to drive1.
    // The disc keeps cddrive because its row is enough to tell.
    const Items expected = {{"/media/stick", "drive1"}, {"/media/cd", "cddrive"}};
    EXPECT_EQ(ItemsOf(ListDrives({fs.Bytes("mountinfo"), fs.Bytes("no-sys")})), expected);
}

} // namespace
