#pragma once

#include "engine/PathCollection.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

// Small helpers every test suite may use, with no Qt: a temporary folder that removes itself,
// files with chosen sizes and times, and a locale and time zone set for the length of one test.
namespace enginetest {

// A user id that no account has and no other test of this run takes (it follows the process
// id): a limit of threads, which the kernel counts per user, then counts only the threads of the
// test that set it, however many tests run side by side.
inline uid_t UserOfItsOwn() {
    return static_cast<uid_t>(3000000 + getpid() % 1000000);
}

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

// The tree of a test whose death tests run in the "threadsafe" style, which runs the test again
// from its start in the child: the parent makes the tree and names it to the child through the
// environment, so the child uses the parent's tree and leaves none of its own behind.
class SharedTree {
public:
    SharedTree(const char* variable, const std::function<void(const TempDir&)>& make)
        : m_variable(variable) {
        if (const char* given = std::getenv(variable)) {
            m_path = given;
            return;
        }
        m_dir = std::make_unique<TempDir>();
        make(*m_dir);
        m_path = m_dir->Path();
        setenv(variable, m_path.c_str(), 1);
    }
    ~SharedTree() {
        if (m_dir) {
            unsetenv(m_variable);
        }
    }
    SharedTree(const SharedTree&) = delete;
    SharedTree& operator=(const SharedTree&) = delete;
    const std::string& Path() const { return m_path; }

private:
    const char* m_variable;
    std::unique_ptr<TempDir> m_dir;
    std::string m_path;
};

// Writes a file of the given size without writing its bytes (a hole).
void MakeSparseFile(const std::string& path, long long size);
// Sets a file's modification (and access) time, seconds since 1970 UTC.
void SetModified(const std::string& path, long long unixSeconds);
// Removes a tree of any depth or path length.
void RemoveTree(const std::string& path);

// Sets one locale category for the test's length; Ok() is false when the locale is not
// installed.
class ScopedCategory {
public:
    ScopedCategory(int category, const char* name) : m_category(category) {
        const char* current = std::setlocale(category, nullptr);
        m_previous = current != nullptr ? current : "C";
        m_ok = std::setlocale(category, name) != nullptr;
    }
    ~ScopedCategory() { std::setlocale(m_category, m_previous.c_str()); }
    bool Ok() const { return m_ok; }

private:
    int m_category;
    std::string m_previous;
    bool m_ok = false;
};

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

// Sets an environment variable for the test's length.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_previous = old;
        }
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (m_previous) {
            setenv(m_name, m_previous->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_previous;
};

std::vector<std::string> Items(const PathCollection& collection);

// The trees on which a window once froze, at a size a test can make in a moment. Each builds
// inside root, which exists and ends with a separator.
// folders folders, none holding a file: a grid of top folders with subfolders.
void MakeManyFolders(const std::string& root, int folders);
// A chain of nested folders, made by descriptor so its path may grow past any limit, with a
// file of that name at every level (none when file is empty).
void MakeChain(const std::string& root, const std::string& name, int depth,
               const std::string& file = "f.txt");
// files empty files in root itself: name0.ext, name1.ext, ...
void MakeManyFiles(const std::string& root, int files, const std::string& ext = "dat");
// The longest pattern the pattern box takes: 32,767 "*".
std::string PastedStars();

} // namespace enginetest
