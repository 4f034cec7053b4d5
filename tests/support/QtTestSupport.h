#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QTest>

#include <functional>
#include <optional>
#include <string>

// The test support for the suites that use Qt: the temporary folder with Qt paths, files written
// whole, the clip the animation control plays, and environment variables set for one test.
namespace testsupport {

// True once the condition holds, within a few seconds of the event loop running. (Qt's QTRY_
// macros report to Qt's own test runner, which does not run here: they would fail silently.)
inline bool Soon(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
}

// A temporary folder for one test, removed with it. Paths are relative to its root.
class TempFolder {
public:
    // The root without a trailing separator, or a path inside it.
    QString Path(const QString& relative = {}) const;
    // The same as the file system's bytes.
    std::string Bytes(const QString& relative = {}) const;

    // Makes a folder and any missing parents.
    void MakeDir(const QString& relative) const;
    // Writes a file whole, making its folder first.
    void Write(const QString& relative, const QByteArray& content) const;
    void Link(const QString& target, const QString& relative) const;

private:
    enginetest::TempDir m_dir;
};

// Writes a file whole; false when it could not.
bool WriteFile(const QString& path, const QByteArray& bytes);

// A small silent clip: uncompressed 8-bit frames with their palette.
QByteArray MakeClip(int width = 8, int height = 6, int frames = 3);

// Sets an environment variable for the life of the object and puts the old value back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace testsupport
