#include "frmMain.h"

void frmMain::cmdBrowse_Click() {}
