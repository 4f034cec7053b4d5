#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A temporary folder for one test, removed with it.
class TempFolder {
public:
    TempFolder() { EXPECT_TRUE(m_dir.isValid()); }
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    std::string StdPath(const QString& name) const { return Path(name).toStdString(); }

private:
    QTemporaryDir m_dir;
};
