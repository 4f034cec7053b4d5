#pragma once

#include "engine/PathCollection.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small helpers every test suite may use, with no Qt: a temporary folder that removes itself,
// files with chosen sizes and times, and a locale and time zone set for the length of one test.
namespace enginetest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path with a trailing separator.
    const std::string& Path() const { return m_path; }
    std::string operator/(std::string_view relative) const {
        return m_path + std::string(relative);
    }

    void MakeFolder(std::string_view relative) const;
    void MakeFile(std::string_view relative, std::size_t size = 0) const;
    void MakeLink(std::string_view relative, std::string_view target) const;

private:
    std::string m_path;
};

// Writes a file of the given size without writing its bytes (a hole).
void MakeSparseFile(const std::string& path, long long size);
// Sets a file's modification (and access) time, seconds since 1970 UTC.
void SetModified(const std::string& path, long long unixSeconds);
// Removes a tree of any depth or path length.
void RemoveTree(const std::string& path);

// Sets LC_ALL for the test's length; Ok() is false when the locale is not installed.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();
    bool Ok() const { return m_ok; }

private:
    std::string m_previous;
    bool m_ok = false;
};

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz);
    ~ScopedTimeZone();

private:
    std::optional<std::string> m_previous;
};

std::vector<std::string> Items(const PathCollection& collection);

} // namespace enginetest
