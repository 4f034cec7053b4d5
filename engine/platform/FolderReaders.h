#pragma once

#include "engine/platform/FindFile.h"
#include "engine/platform/Wildcard.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A small pool of reader threads that read folders ahead of a walk, in the order the walk will
// need them: each folder is opened (relative to its parent where the parent's descriptor is still
// held), its entries are read with their types settled, and the status of the files the search
// keeps is read relative to it. The walk's thread takes each folder when it gets there and never
// waits inside the file system itself: while a folder is still being read it runs its waiting
// hook, so a mount that stalls for minutes leaves it free to paint.
//
// Folders are named by their place: the byte offsets of the records that lead to them, one per
// level below the folder the request named. Places compare as the walk meets them (depth first,
// pre-order), so the readers always take the earliest folder not read yet; a folder the walk
// passes by without taking (a bind mount reached twice) is dropped with everything read below it
// once the walk takes a later place.
//
// Readers touch nothing but the pool's own state: no hook, no caller's object.
class FolderReaders {
public:
    using Place = std::vector<std::uint32_t>;

    struct Settings {
        // The last component of the pattern: the entries it presents are listed, and the
        // status of the files among them is read when wanted.
        std::string_view pattern = "*";
        // Read inside every subfolder the walk enters, and that folder listed instead.
        std::string_view subPath;
        // Files whose status is read: every file the pattern presents, only those that this
        // one matches too, or none.
        enum class Status { All, Matching, None } status = Status::All;
        std::string_view statusPattern = "*";
        // Whether each folder's subfolders (not links, not dot folders) are read after it: a
        // walk. Otherwise only the folders requested by path are read.
        bool subfolders = true;
        // A folder on the file system the search reads: a network or user-space file system
        // gets more readers, each of which mostly waits for a round trip.
        std::string_view near = ".";
    };

    // Called by every reader of the pools made from now on before it reads a folder, with the
    // folder's path: lets a test hold a reader up as a stalled mount would. Called on reader
    // threads; an empty function removes it.
    static void SetBeforeRead(std::function<void(std::string_view path)> hook);

    explicit FolderReaders(const Settings& settings);
    // Returns at once, even while a reader is held up inside the kernel: that reader finishes on
    // its own and then leaves.
    ~FolderReaders();
    FolderReaders(const FolderReaders&) = delete;
    FolderReaders& operator=(const FolderReaders&) = delete;

    // Asks for the folder at path (with a separator, or empty for the current folder), which
    // becomes the folder at place. Places requested by path must grow.
    void Request(const Place& place, std::string path);

    // The folder at place once it is read: a subfolder of one taken before, or one requested.
    // Calls waiting about every 10 ms until then, on the calling thread. Throws when the folder
    // could not be had for a reason other than the folder itself (no descriptor left, no memory),
    // and std::logic_error for a place that nothing asked for.
    FolderListing Take(const Place& place, const std::function<void()>& waiting);

    struct State;

private:
    void TakeBatch(const Place& place, const std::function<void()>& waiting);

    std::shared_ptr<State> m_state;
};

} // namespace platform
