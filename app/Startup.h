#pragma once

#include <QLocale>

class QTranslator;

// What the program sets up before its first window.
namespace startup {

// The windows ask for the typeface "宋体"; it is mapped to installed CJK families, the first one
// pinned so that the look stays the same from machine to machine. Call before any widget exists.
void SubstituteFonts();

// Installs Qt's own translation (qtbase_<language>) for the locale, so that the texts of Qt's
// dialogs (message-box buttons, the folder dialog) read in the user's language. Returns the
// translator, owned by the application, or nullptr when Qt has none for the locale.
QTranslator* LoadQtTranslation(const QLocale& locale = QLocale());

} // namespace startup
