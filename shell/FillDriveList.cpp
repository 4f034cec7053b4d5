#include "shell/modBrowse.h"

#include "toolkit/ImageCombo.h"
#include "toolkit/ImageList.h"

#include <QPersistentModelIndex>

namespace modBrowse {

namespace {

// Settles an item once its drive's answer comes: a new picture, or no item when it is no drive.
// Neither picks an item nor changes what the box says.
void Settle(toolkit::ImageCombo& combo, const QPersistentModelIndex& item, const QString& shown,
            const QString& imageKey) {
    if (!item.isValid() || imageKey == shown) {
        return;
    }
    const int row = item.row();
    if (imageKey.isEmpty()) {
        const QString text = combo.Text();
        const bool wasCurrent = combo.currentIndex() == row;
        const bool blocked = combo.blockSignals(true);
        combo.removeItem(row);
        if (wasCurrent || combo.Text() != text) {
            combo.SetText(text);
        }
        combo.blockSignals(blocked);
        return;
    }
    toolkit::ImageList* images = combo.Images();
    const int picture = images != nullptr ? images->IndexOf(imageKey) : -1;
    if (picture >= 0) {
        combo.setItemIcon(row, images->IconAt(picture));
    }
}

} // namespace

void FillDriveList(toolkit::ImageCombo& combo, const DriveSources& sources) {
    const QString text = combo.Text();
    for (const TableDrive& drive : ReadDriveTable(sources)) {
        if (!combo.AddItem(QString::fromUtf8(drive.drive.mountPoint), drive.drive.imageKey)) {
            continue;
        }
        if (drive.ask) {
            const QPersistentModelIndex item(combo.model()->index(combo.count() - 1, 0));
            const QString shown = drive.drive.imageKey;
            AskDriveOffThread(sources, drive, &combo,
                              [&combo, item, shown](const QString& imageKey) {
                                  Settle(combo, item, shown, imageKey);
                              });
        }
    }
    // Adding items must neither pick one nor replace what the box says.
    if (combo.currentIndex() != -1 || combo.Text() != text) {
        combo.setCurrentIndex(-1);
        combo.SetText(text);
    }
}

} // namespace modBrowse
