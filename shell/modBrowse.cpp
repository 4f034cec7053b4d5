#include "shell/modBrowse.h"

#include "toolkit/OffThread.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace modBrowse {

namespace {

namespace fs = std::filesystem;

std::mutex g_hookLock;
std::function<void(const std::string&)> g_beforeAsk;

// The mount table writes space, tab, newline and backslash as a backslash and three octal digits.
std::string DecodeOctalEscapes(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
            ++pos;
        }
        const std::size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') {
            ++pos;
        }
        if (pos > start) {
            fields.push_back(line.substr(start, pos - start));
        }
    }
    return fields;
}

// "36 35 98:0 /root /mount/point options [optional fields] - fstype source super-options"
bool ParseMountLine(std::string_view line, MountEntry& entry) {
    const auto fields = SplitFields(line);
    if (fields.size() < 7) {
        return false;
    }
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") {
        ++dash;
    }
    if (dash + 1 >= fields.size()) {
        return false;
    }
    entry.majorMinor = std::string(fields[2]);
    entry.mountPoint = DecodeOctalEscapes(fields[4]);
    entry.fsType = DecodeOctalEscapes(fields[dash + 1]);
    entry.source = dash + 2 < fields.size() ? DecodeOctalEscapes(fields[dash + 2]) : std::string();
    return !entry.mountPoint.empty();
}

template <std::size_t N>
bool OneOf(std::string_view value, const std::array<std::string_view, N>& set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Under the folder itself or equal to it.
bool IsUnder(std::string_view path, std::string_view folder) {
    return path == folder ||
           (StartsWith(path, folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// File systems of the kernel and of the desktop's own services: nothing a user searches.
bool IsPseudoFileSystem(std::string_view type) {
    static constexpr auto kPseudo = std::to_array<std::string_view>({
        "proc",          "sysfs",       "cgroup",
        "cgroup2",       "devpts",      "devtmpfs",
        "mqueue",        "debugfs",     "tracefs",
        "securityfs",    "pstore",      "bpf",
        "configfs",      "fusectl",     "hugetlbfs",
        "autofs",        "binfmt_misc", "efivarfs",
        "nsfs",          "rpc_pipefs",  "selinuxfs",
        "nfsd",          "smackfs",     "apparmorfs",
        "ipathfs",       "rootfs",      "fuse.gvfsd-fuse",
        "fuse.portal",   "fuse.lxcfs",  "fuse.xdg-document-portal",
        "fuse.snapfuse", "fuse.doc",
    });
    return OneOf(type, kPseudo);
}

// The system's own mounts; removable media mounted by the desktop under /run/media stay.
bool IsSystemMountPoint(std::string_view mountPoint) {
    if (IsUnder(mountPoint, "/run/media")) {
        return false;
    }
    return IsUnder(mountPoint, "/proc") || IsUnder(mountPoint, "/sys") ||
           IsUnder(mountPoint, "/dev") || IsUnder(mountPoint, "/run");
}

bool IsSnapImage(const MountEntry& entry) {
    return (entry.fsType == "squashfs" || entry.fsType == "fuse.squashfuse") &&
           IsUnder(entry.mountPoint, "/snap");
}

bool IsNetworkFileSystem(const MountEntry& entry) {
    static constexpr auto kNetwork = std::to_array<std::string_view>({
        "nfs",           "nfs4",           "cifs",
        "smb3",          "smbfs",          "ncpfs",
        "sshfs",         "fuse.sshfs",     "9p",
        "afs",           "ceph",           "fuse.ceph",
        "glusterfs",     "fuse.glusterfs", "davfs",
        "fuse.davfs2",   "fuse.davfs",     "lustre",
        "orangefs",      "pvfs2",          "fuse.rclone",
        "fuse.s3fs",     "fuse.curlftpfs", "coda",
        "fuse.smbnetfs",
    });
    if (OneOf(entry.fsType, kNetwork)) {
        return true;
    }
    // Other user-space file systems whose source names a remote host ("host:/path",
    // "//host/share").
    if (StartsWith(entry.fsType, "fuse.") || entry.fsType == "fuse") {
        const std::string& s = entry.source;
        return StartsWith(s, "//") || (!StartsWith(s, "/") && s.find(":/") != std::string::npos) ||
               StartsWith(s, "http://") || StartsWith(s, "https://");
    }
    return false;
}

bool IsOpticalDevice(const MountEntry& entry) {
    if (entry.fsType == "iso9660" || entry.fsType == "udf") {
        return true;
    }
    const fs::path name = fs::path(entry.source).filename();
    return StartsWith(entry.source, "/dev/") &&
           (StartsWith(name.native(), "sr") || StartsWith(name.native(), "scd"));
}

std::string ReadFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The sysfs folder of the block device behind a mount, resolved to its whole disk.
fs::path FindDiskFolder(const DriveSources& sources, const MountEntry& entry) {
    std::error_code ec;
    const fs::path root(sources.sysRoot);
    fs::path device;
    if (!entry.majorMinor.empty() && !StartsWith(entry.majorMinor, "0:")) {
        device = fs::canonical(root / "dev" / "block" / entry.majorMinor, ec);
        if (ec) {
            device.clear();
        }
    }
    if (device.empty() && StartsWith(entry.source, "/dev/")) {
        const fs::path name = fs::path(entry.source).filename();
        for (const char* folder : {"class/block", "block"}) {
            ec.clear();
            device = fs::canonical(root / folder / name, ec);
            if (!ec) {
                break;
            }
            device.clear();
        }
    }
    if (device.empty()) {
        return {};
    }
    if (fs::exists(device / "partition", ec)) {
        return device.parent_path();
    }
    return device;
}

bool IsRemovableDevice(const DriveSources& sources, const MountEntry& entry) {
    const fs::path disk = FindDiskFolder(sources, entry);
    if (disk.empty()) {
        return false;
    }
    if (ReadFirstLine(disk / "removable") == "1") {
        return true;
    }
    // USB sticks and card readers that do not call themselves removable.
    return disk.generic_string().find("/usb") != std::string::npos;
}

// A file bind-mounted over a file (a container's /etc/hosts) is no drive. Only local file
// systems on a device are asked, so no network or user-space mount can block the fill; a
// user-space file system on a device (fuseblk, as NTFS disks are mounted) is never a file.
bool IsFileMount(const MountEntry& entry) {
    if (!StartsWith(entry.source, "/dev/") || StartsWith(entry.fsType, "fuse")) {
        return false;
    }
    struct stat st {};
    return ::stat(entry.mountPoint.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The picture of a mount, or an empty key when it is not listed. With calls off, only what the
// table says counts: the mount point is taken for a folder and the disk for a fixed one, and
// *ask tells whether a call could have said otherwise.
QString ImageKeyOf(const DriveSources& sources, const MountEntry& entry, bool calls, bool* ask) {
    if (ask != nullptr) {
        *ask = false;
    }
    if (IsPseudoFileSystem(entry.fsType) || IsSystemMountPoint(entry.mountPoint) ||
        IsSnapImage(entry)) {
        return {};
    }
    // A mounted network file system counts as connected; it is never touched here.
    if (IsNetworkFileSystem(entry)) {
        return QStringLiteral("dirvenet");
    }
    // Only a mount on a device has a mount point worth a look or a disk in sysfs.
    if (ask != nullptr) {
        *ask = StartsWith(entry.source, "/dev/") ||
               (!entry.majorMinor.empty() && !StartsWith(entry.majorMinor, "0:"));
    }
    if (calls && IsFileMount(entry)) {
        return {};
    }
    if (IsOpticalDevice(entry)) {
        return QStringLiteral("cddrive");
    }
    if (entry.source == "/dev/fd0") {
        return QStringLiteral("35floppy");
    }
    if (entry.source == "/dev/fd1") {
        return QStringLiteral("525floppy");
    }
    if (StartsWith(entry.source, "/dev/fd")) {
        return QStringLiteral("dirve2");
    }
    // A RAM disk shows the hard disk picture.
    if (entry.fsType == "tmpfs" || entry.fsType == "ramfs") {
        return QStringLiteral("drive1");
    }
    if (calls && IsRemovableDevice(sources, entry)) {
        return QStringLiteral("dirve2");
    }
    return QStringLiteral("drive1");
}

} // namespace

std::vector<TableDrive> ReadDriveTable(const DriveSources& sources) {
    // The kernel writes the table from what it holds; reading it waits on no file system.
    std::ifstream in(sources.mountInfo);
    if (!in) {
        return {};
    }
    // A mount point mounted over shows once, in its first place, as what is visible there now:
    // the last mount on it.
    std::vector<TableDrive> drives;
    std::unordered_map<std::string, std::size_t> place;
    std::string line;
    while (std::getline(in, line)) {
        MountEntry entry;
        if (!ParseMountLine(line, entry)) {
            continue;
        }
        TableDrive drive;
        drive.drive.imageKey = ImageKeyOf(sources, entry, false, &drive.ask);
        drive.drive.mountPoint = entry.mountPoint;
        drive.entry = std::move(entry);
        const auto found = place.find(drive.drive.mountPoint);
        if (found != place.end()) {
            drives[found->second] = std::move(drive);
            continue;
        }
        place.emplace(drive.drive.mountPoint, drives.size());
        drives.push_back(std::move(drive));
    }
    std::erase_if(drives, [](const TableDrive& d) { return d.drive.imageKey.isEmpty(); });
    return drives;
}

QString AskDrive(const DriveSources& sources, const MountEntry& entry) {
    std::function<void(const std::string&)> hook;
    {
        const std::lock_guard<std::mutex> guard(g_hookLock);
        hook = g_beforeAsk;
    }
    if (hook) {
        hook(entry.mountPoint);
    }
    return ImageKeyOf(sources, entry, true, nullptr);
}

bool AskDriveOffThread(const DriveSources& sources, const TableDrive& drive, QObject* receiver,
                       std::function<void(const QString& imageKey)> done) {
    if (!drive.ask) {
        return false;
    }
    // One question per mount as the table and sysfs show it, whoever asks.
    const MountEntry& e = drive.entry;
    const std::string key = "drive\n" + sources.sysRoot + '\n' + e.majorMinor + '\n' + e.fsType +
                            '\n' + e.source + '\n' + e.mountPoint;
    return toolkit::OffThread::Shared().Run(
        key, receiver, [sources, e] { return AskDrive(sources, e); }, std::move(done));
}

void SetBeforeAsk(std::function<void(const std::string& mountPoint)> hook) {
    const std::lock_guard<std::mutex> guard(g_hookLock);
    g_beforeAsk = std::move(hook);
}

std::vector<Drive> ListDrives(const DriveSources& sources) {
    std::vector<Drive> drives;
    for (TableDrive& drive : ReadDriveTable(sources)) {
        if (drive.ask) {
            drive.drive.imageKey = AskDrive(sources, drive.entry);
        }
        if (!drive.drive.imageKey.isEmpty()) {
            drives.push_back(std::move(drive.drive));
        }
    }
    return drives;
}

} // namespace modBrowse
