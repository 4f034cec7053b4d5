/*
 * Helpers for tests that need a changed environment or real files on disk. Both work by lifetime:
 * the constructor makes the change or the folder, and the destructor undoes it. Paths given to the
 * folder helper are relative to its root.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace shelltest {

// Sets an environment variable for the life of the object and puts the old value back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            // The value is copied because the pointer from getenv may no longer be valid after
            // setenv. An empty optional means the variable was not set, which is different from
            // set to an empty string.
            m_old = std::string(old);
        }
        setenv(name, value.constData(), 1);
    }
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_name.c_str(), m_old->c_str(), 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A temporary folder that the test fills and that is removed afterwards.
class Fixture {
public:
    Fixture() { EXPECT_TRUE(m_dir.isValid()); }

    QString Path(const QString& relative = {}) const {
        return relative.isEmpty() ? m_dir.path() : m_dir.path() + u'/' + relative;
    }
    std::string Bytes(const QString& relative = {}) const { return Path(relative).toStdString(); }

    // A failed ASSERT in these helpers returns from the helper alone; the test that called it goes
    // on.
    void MakeDir(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(Path(relative))); }

    void Write(const QString& relative, const QByteArray& content) const {
        const QString path = Path(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // The target is stored as given, so callers pass a full path for a link that must resolve from
    // anywhere.
    void Link(const QString& target, const QString& relative) const {
        const QString path = Path(relative);
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(QFile::link(target, path)) << path.toStdString();
    }

private:
    QTemporaryDir m_dir;
};

} // namespace shelltest
