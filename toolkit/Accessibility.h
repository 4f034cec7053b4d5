#pragma once

#include <QString>

class QComboBox;
class QWidget;

// What a screen reader is told about the toolkit's controls. Qt describes most widgets well by
// itself; these fill its gaps: editable combo boxes that Qt names by their contents, the status
// bar (and the news it tells) and the clip, which Qt only knows as plain containers, and a form
// made as a normal window, which Qt would call a dialog.
namespace toolkit {

// The text a screen reader speaks for a caption: without its access-key marker ("(&N)", or a bare
// "&" before a letter) and without a label's closing colon. "名称(&N):" becomes "名称",
// "浏览(&B)..." becomes "浏览...", "A && B" becomes "A & B".
QString AccessibleCaption(const QString& caption);

// Names a control after its caption, as AccessibleCaption gives it.
void NameAfterCaption(QWidget* control, const QString& caption);

// Names an editable combo box, its text field and its drop-down list, so that each is spoken by
// the name of the box (its label) whatever it holds.
void NameCombo(QComboBox* combo, const QString& name);

// Makes Qt ask the toolkit for the accessible interfaces of its forms, combo boxes, status bar
// and animation control. Their constructors call it; it installs itself once.
void InstallAccessibleInterfaces();

} // namespace toolkit
