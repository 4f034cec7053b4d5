#include "frmMain.h"

#include "shell/OpenFile.h"
#include "toolkit/ImageList.h"
#include "toolkit/ListView.h"
#include "toolkit/StatusBar.h"
#include "toolkit/Twips.h"

#include <QAction>
#include <QMenu>

#include <string>

// None of the list commands runs inside a search: the list is being filled.

void frmMain::cmdClear_Click() {
    if (Busy()) {
        return;
    }
    toolkit::SetMousePointer(toolkit::MousePointer::Hourglass);
    sbarMain->SetPanelText(QStringLiteral("正在清除查找结果..."));
    lvwList->SetSmallIcons(nullptr);
    imgList->Clear();
    lvwList->Clear();
    sbarMain->SetPanelText(QString());
    toolkit::SetMousePointer(toolkit::MousePointer::Default);
}

void frmMain::lvwList_ColumnClick(int column) {
    if (Busy()) {
        return;
    }
    // Always ascending: a second click on the same header sorts the same way again.
    lvwList->SetSortKey(column - 1);
    lvwList->SetSortOrder(0);
    lvwList->SetSorted(true);
}

void frmMain::lvwList_DblClick() {
    if (Busy()) {
        return;
    }
    // Folder and name are joined byte for byte, so a name that is not valid UTF-8 still opens.
    // Nothing selected, or anything failing, ends here without a word.
    try {
        const int row = lvwList->SelectedRow();
        if (row <= 0) {
            return;
        }
        const std::string path = lvwList->Text(row, 1) + lvwList->Text(row, 0);
        OpenWithDefaultProgram(path);
    } catch (...) {
    }
}

void frmMain::MakeListMenu() {
    mnuList = new QMenu(this);
    mnuList->setObjectName(QStringLiteral("mnuList"));
    // A popup takes no font from its window by itself.
    mnuList->setFont(font());
    mnuOpen = mnuList->addAction(QStringLiteral("打开(&O)"));
    mnuOpen->setObjectName(QStringLiteral("mnuOpen"));
    connect(mnuOpen, &QAction::triggered, this, &frmMain::mnuOpen_Click);
    connect(lvwList, &toolkit::ListView::ContextMenu, this, &frmMain::lvwList_ContextMenu);
}

void frmMain::lvwList_ContextMenu(const QPoint& where) {
    if (Busy()) {
        return;
    }
    mnuList->popup(where);
    // Enter opens at once, and a screen reader names the item as the menu appears.
    mnuList->setActiveAction(mnuOpen);
}

void frmMain::mnuOpen_Click() {
    // Exactly what a double-click on the row does.
    lvwList_DblClick();
}
