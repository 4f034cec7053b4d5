#include "frmMain.h"

#include "engine/PathCollection.h"

void frmMain::cmdFind_Click() {}

void frmMain::SearchFolder() {}

void frmMain::SearchFolderTree() {}

void frmMain::FillResultList(PathCollection&) {}
