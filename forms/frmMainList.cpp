#include "frmMain.h"

void frmMain::cmdClear_Click() {}

void frmMain::lvwList_ColumnClick(int) {}

void frmMain::lvwList_DblClick() {}
