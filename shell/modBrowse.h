#pragma once

#include <QString>

#include <string>
#include <vector>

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

// The usable drives in the mount table's order. Never blocks on a network mount.
std::vector<Drive> ListDrives(const DriveSources& sources = {});

// Appends one item per drive; selects none and leaves the text as it was.
void FillDriveList(toolkit::ImageCombo& combo, const DriveSources& sources = {});

// The folder dialog over owner, with title as its instruction text, its tree starting at the home
// folder and the drives; the confirmed folder, or "" when none was. The result has no trailing
// separator except the root.
QString BrowseForFolder(QWidget* owner, const QString& title, const DriveSources& sources = {});

} // namespace modBrowse
