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

// Under an address-space limit (ulimit -v) threads share the allocator's arenas instead of each
// reserving its own. Call first, before any thread starts.
void FitAddressSpaceLimit();

// Under a low descriptor limit (ulimit -n) the window system is asked for no shared memory: on
// X, Qt gets each shared image's memory as a descriptor passed over the connection, and one
// that cannot be received, because a search holds every descriptor it may, leaves the
// connection waiting forever, so that nothing paints again. Images then go over the
// connection itself. Returns false, having said why on the standard error, when the limit
// leaves too few descriptors for the window system to start at all. Call first, before the
// application exists.
bool FitDescriptorLimit();

// Qt paints large areas on the threads of its global pool, each of which makes a wake-up
// descriptor as it starts and ends the program when it cannot. A few such threads are started now
// and kept: a search that leaves few descriptors free never makes Qt start one. Where threads are
// scarce it starts those it can get, or none, and returns within a fraction of a second. Call once
// the application exists.
void KeepPaintingThreads();

} // namespace startup
