/*
 * Gives Qt tests a temporary folder, whole-file writes, a generated clip and a scoped environment
 * variable. The folder methods all resolve their argument through Path(), and Bytes() encodes that
 * result again for calls and messages that take plain bytes. A failed ASSERT_ in them marks the
 * test failed but returns only from the helper, so the test's next line still runs.
 */
#include "QtTestSupport.h"

#include "tools/ClipWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace testsupport {

QString TempFolder::Path(const QString& relative) const {
    QString root = QFile::decodeName(QByteArray::fromStdString(m_dir.Path()));
    // The root arrives ending in a separator, so one character comes off: "/tmp/x/" becomes
    // "/tmp/x", and Path("a/b") gives "/tmp/x/a/b".
    root.chop(1);
    return relative.isEmpty() ? root : root + u'/' + relative;
}

std::string TempFolder::Bytes(const QString& relative) const {
    return QFile::encodeName(Path(relative)).toStdString();
}

void TempFolder::MakeDir(const QString& relative) const {
    ASSERT_TRUE(QDir().mkpath(Path(relative))) << Bytes(relative);
}

void TempFolder::Write(const QString& relative, const QByteArray& content) const {
    const QString path = Path(relative);
    // The result is not checked here: a folder that could not be made shows up as a failed open in
    // WriteFile().
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(WriteFile(path, content)) << Bytes(relative);
}

void TempFolder::Link(const QString& target, const QString& relative) const {
    const QString path = Path(relative);
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(QFile::link(target, path)) << path.toStdString();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

QByteArray MakeClip(int width, int height, int frames) {
    clipwriter::ClipOptions options;
    options.rle = false;
    options.width = width;
    options.height = height;
    options.frames = frames;
    const std::vector<std::uint8_t> bytes = clipwriter::MakeClip(options);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value) : m_name(name) {
    // Copied before setenv, which may invalidate the pointer. An unset variable leaves m_old
    // empty, so the destructor unsets it instead of setting it to "".
    if (const char* old = std::getenv(name))
        m_old = std::string(old);
    setenv(name, value.constData(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (m_old)
        setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

} // namespace testsupport
