// What a screen reader says of the main window's controls: each is named after its caption or
// its label, without the access-key marker.
#include "frmMain.h"

#include "toolkit/Accessibility.h"
#include "toolkit/Animation.h"
#include "toolkit/ImageCombo.h"
#include "toolkit/ListView.h"
#include "toolkit/StatusBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

void frmMain::NameControls() {
    using toolkit::NameAfterCaption;
    for (QPushButton* button : {cmdFind, cmdClear, cmdAbout, cmdExit, cmdBrowse})
        NameAfterCaption(button, button->text());
    for (QCheckBox* check : {chkSubs, chkLoadIcon})
        NameAfterCaption(check, check->text());
    NameAfterCaption(fam, fam->title());
    // The boxes go by their labels' names, whatever they hold.
    NameAfterCaption(lbl[0], lbl[0]->text());
    NameAfterCaption(lbl[1], lbl[1]->text());
    toolkit::NameCombo(cboSearch, lbl[0]->accessibleName());
    toolkit::NameCombo(icboDirs, lbl[1]->accessibleName());
    lvwList->setAccessibleName(QStringLiteral("查找结果"));
    sbarMain->setAccessibleName(QStringLiteral("状态栏"));
    aniVespra->setAccessibleName(QStringLiteral("查找动画"));
}
