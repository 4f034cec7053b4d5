#include "shell/modBrowse.h"

#include "toolkit/ImageCombo.h"

namespace modBrowse {

void FillDriveList(toolkit::ImageCombo& combo, const DriveSources& sources) {
    const QString text = combo.Text();
    for (const Drive& drive : ListDrives(sources)) {
        combo.AddItem(QString::fromUtf8(drive.mountPoint), drive.imageKey);
    }
    // Adding items must neither pick one nor replace what the box says.
    if (combo.currentIndex() != -1 || combo.Text() != text) {
        combo.setCurrentIndex(-1);
        combo.SetText(text);
    }
}

} // namespace modBrowse
