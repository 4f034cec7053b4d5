#pragma once

#include "engine/fs/FileSystem.h"
#include "engine/readers/ReadFolder.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace readers {
struct Node;
class ReaderPool;
} // namespace readers

namespace platform {

// A small pool of reader threads that read folders ahead of a walk, in the order the walk will
// need them: each folder is opened (relative to its parent, or the nearest folder above it whose
// descriptor is still held, never through a link), its entries are read with their types
// settled, and the status of the files the search keeps is read relative to it. The walk's thread
// takes each folder when it gets there and, while it has readers, makes no file-system call of
// the pool's: the readers also look at the start folder's file system and the descriptors left.
// The walk runs on a thread of its own, so a mount that stalls for minutes holds only the walk.
//
// Folders are known by handles. A folder requested by path comes after every folder known
// before; the subfolders a reader finds in a folder come right after it, so the pool knows the
// walk's order (depth first, pre-order) and the readers always take the earliest folder not read
// yet. A folder the walk passes by without taking (a bind mount reached twice) is dropped with
// everything read below it once the walk takes a later one.
//
// The folders read and not taken yet are bounded in number and in bytes; the bound never holds
// back the folder the walk waits for, nor as many folders right after it as there are readers.
// Those are the folders right after it until the walk takes them, so a walk held on a folder
// that does not answer holds the readers too: at the bound, and one folder a reader past it.
//
// Readers touch nothing but the pool's own state: no hook, no caller's object. No exception
// leaves a reader: a failure is the failure of the folder it was reading, which Take throws.
//
// The object is the walk's: every call comes from the thread that walks, and what only that
// thread touches (the folders taken together and not handed out yet) is kept here, not in the
// pool the readers share (readers::ReaderPool, over readers::ReadAhead and readers::ReadFolder).
class FolderReaders {
public:
    // A folder of the walk. Empty, or one the pool knows; a handle keeps what it names alive.
    class Folder {
    public:
        Folder() = default;
        explicit operator bool() const { return m_node != nullptr; }

    private:
        friend class FolderReaders;
        explicit Folder(std::shared_ptr<readers::Node> node) : m_node(std::move(node)) {}
        std::shared_ptr<readers::Node> m_node;
    };

    struct Settings {
        // The last component of the pattern: the entries it presents are listed, and the
        // status of the files among them is read when wanted.
        std::string_view pattern = "*";
        // Read inside every subfolder the walk enters, and that folder listed instead.
        std::string_view subPath;
        // Files whose status is read: every file the pattern presents, only those that this
        // one matches too, or none.
        using Status = readers::StatusOf;
        Status status = Status::All;
        std::string_view statusPattern = "*";
        // Whether a folder's listing holds only its subfolders that are read in their turn and
        // the files whose status is read: for a walk that looks at nothing else.
        bool onlyWalked = false;
        // Whether each folder's subfolders (not links, not dot folders) are read after it: a
        // walk. Otherwise only the folders requested by path are read.
        bool subfolders = true;
        // A folder on the file system the search reads: a network or user-space file system
        // gets more readers, each of which mostly waits for a round trip. The first reader looks.
        std::string_view near = ".";
        // For tests and benches: the number of readers (0: chosen by the file system and the
        // cores), and the read-ahead's bounds (0: the defaults).
        unsigned readers = 0;
        std::size_t readAheadFolders = 0;
        std::size_t readAheadBytes = 0;
    };

    // The read-ahead's default bounds: folders read and not taken yet, and the bytes their
    // entries and statuses take.
    static constexpr std::size_t kReadAheadFolders = 1024;
    static constexpr std::size_t kReadAheadBytes = 8u << 20;

    // For tests and benches: the number of readers and the read-ahead's bounds of the pools made
    // from now on whose settings leave them at 0 (0 here too: the defaults).
    struct Tuning {
        unsigned readers = 0;
        std::size_t readAheadFolders = 0;
        std::size_t readAheadBytes = 0;
    };
    static void SetTuning(const Tuning& tuning);

    // Called by every reader of the pools made from now on before it reads a folder, with the
    // folder's path: lets a test hold a reader up as a stalled mount would. Called on reader
    // threads; an empty function removes it.
    static void SetBeforeRead(std::function<void(std::string_view path)> hook);

    // Starts the first reader, which starts the others. When not even one thread can be had, the
    // walk's thread reads each folder itself when it takes it, in the same order and within the
    // same descriptors, and no reader thread joins later.
    explicit FolderReaders(const Settings& settings);
    // Returns at once, even while a reader is held up inside the kernel: that reader finishes on
    // its own and then leaves.
    ~FolderReaders();
    FolderReaders(const FolderReaders&) = delete;
    FolderReaders& operator=(const FolderReaders&) = delete;

    // Asks for the folder at path (with a separator, or empty for the current folder); it comes
    // after every folder known so far. No file-system call.
    Folder Request(std::string path);

    // The subfolder whose record ends at pos in the listing of a folder taken; throws
    // std::logic_error when the readers found no subfolder there.
    Folder Subfolder(const Folder& taken, std::size_t pos);

    // The folder once it is read; the calling thread waits until then (or reads it, with no
    // reader thread). Throws when the folder could not be had for a reason other than the folder
    // itself (no descriptor left, no memory, no reader), and std::logic_error for a folder passed
    // by, taken already or out of the walk's order.
    FolderListing Take(const Folder& folder);

    // The number of readers running now (for tests and benches).
    unsigned Readers() const;

    // For tests: the folders the readers opened (each folder opened on the way to one counts),
    // and the times Take's wait ran out a slice without being woken.
    struct Counts {
        std::uint64_t opens = 0;
        std::uint64_t slicesWaitedOut = 0;
    };
    Counts Counted() const;

private:
    FolderListing TakeBatched(readers::Node* node);

    std::shared_ptr<readers::ReaderPool> m_pool;
    // Read folders taken together with one before them, not handed out yet, in the walk's order.
    std::deque<std::shared_ptr<readers::Node>> m_batch;
    std::uint64_t m_slicesWaitedOut = 0;
};

} // namespace platform
