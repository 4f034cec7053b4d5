#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QObject;
class QWidget;
namespace toolkit {
class ImageCombo;
}

// The drives of this machine and the folder dialog.
namespace modBrowse {

// Where the mount table and sysfs are read; tests point these at fixture files.
struct DriveSources {
    std::string mountInfo = "/proc/self/mountinfo";
    std::string sysRoot = "/sys";
};

struct Drive {
    std::string mountPoint; // the item text
    QString imageKey;       // a key of the drive pictures
};

// One line of the mount table, with the fields that decide whether and how a mount is listed.
struct MountEntry {
    std::string majorMinor;
    std::string mountPoint;
    std::string fsType;
    std::string source;
};

// A drive as the mount table alone shows it: with the picture its kind gives. When ask is set,
// only calls can settle it (a file bound over a file is no drive; a disk may be removable):
// AskDrive gives the settled picture.
struct TableDrive {
    Drive drive;
    bool ask = false;
    MountEntry entry; // the mount visible at the mount point
};

// The usable drives in the mount table's order, from the table alone: no mount point or device
// is looked at, so nothing here can wait on a file system.
std::vector<TableDrive> ReadDriveTable(const DriveSources& sources = {});

// The settled picture of a drive of the table, or "" when it is no drive. It looks at the mount
// point and the device, which a file system that stops answering can hold up: never on the
// window's thread.
QString AskDrive(const DriveSources& sources, const MountEntry& entry);

// Asks AskDrive on a thread for a drive whose ask is set; done gets the answer on the window's
// thread if receiver is still there. The same drive asked again while its answer is out joins
// that question. False when no thread could be had: the drive keeps its table picture.
bool AskDriveOffThread(const DriveSources& sources, const TableDrive& drive, QObject* receiver,
                       std::function<void(const QString& imageKey)> done);

// For tests: runs on the asking thread before each AskDrive (it may wait there, as a mount that
// stops answering would). An empty function removes it.
void SetBeforeAsk(std::function<void(const std::string& mountPoint)> hook);

// The usable drives in the mount table's order, settled: the table, then AskDrive for each that
// needs it. Never blocks on a network mount; off the window's thread only.
std::vector<Drive> ListDrives(const DriveSources& sources = {});

// Appends one item per drive of the table, with its table picture; selects none and leaves the
// text as it was. A drive that must be asked is asked on a thread, and its item is settled when
// the answer comes: its picture changes, or the item goes (keeping the text) if it is no drive.
void FillDriveList(toolkit::ImageCombo& combo, const DriveSources& sources = {});

// The folder dialog over owner, with title as its instruction text, its tree starting at the home
// folder and the drives (from the table, settled as FillDriveList settles them); the confirmed
// folder, or "" when none was. The result has no trailing separator except the root.
QString BrowseForFolder(QWidget* owner, const QString& title, const DriveSources& sources = {});

} // namespace modBrowse
