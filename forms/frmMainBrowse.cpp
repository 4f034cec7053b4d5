#include "frmMain.h"

#include "toolkit/ImageCombo.h"

#include <QPushButton>

void frmMain::cmdBrowse_Click() {
    if (Busy()) {
        return;
    }
    const QString folder = modBrowse::BrowseForFolder(
        this, QStringLiteral("选定开始进行搜索的文件夹。"), driveSources);
    // Enter then starts a search, whatever the dialog gave.
    cmdFind->setFocus();
    if (!folder.isEmpty()) {
        icboDirs->SetText(folder);
    }
}
