#pragma once

#include "engine/platform/FindFile.h"
#include "engine/platform/Ring.h"

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Reads folders into the kernel's caches ahead of a walk on a cold disk. There a walk waits for
// each folder in turn (its inode, then its entries), one disk read after another, while the
// kernel's workers can read many side by side. For each folder it takes, one request looks up
// a name inside it that no folder holds: that reads the folder's inode and its entries, and the
// answer is thrown away. Once a folder is in the cache, its subfolders are learnt from it (a
// reading that costs no disk wait) and read ahead in their turn, nearest to the walk first, so
// the reading ahead runs through the tree before the walk, not only through the folders the walk
// has seen. It switches itself on only when the walk's folder readings wait for the disk, so a
// walk over a warm cache pays nothing. Nothing here changes what a walk finds. Without io_uring, on
// a network file system (whose listings the lookup would not bring in) or with VESPRA_NO_IO_URING
// set, it does nothing.
class FolderPrefetch {
public:
    // A folder's place in the walk: where the records of the entries leading to it end in the
    // listings from the root's down. The walk reaches folders in the order of their places
    // (compared element by element, a folder before its subfolders).
    using Place = std::vector<std::size_t>;

    // What the walk tells about a folder it has just read.
    enum class Wanted {
        Nothing,    // reading ahead is off, or has read the folder already
        Subfolders, // the folder's subfolders
        Everything  // reading ahead has just begun: the folder's subfolders and the later
                    // entries of every folder the walk is inside
    };

    // root: the folder walked (with its separator), whose file system says whether reading ahead
    // pays; wanted false makes one that does nothing.
    explicit FolderPrefetch(const std::string& root, bool wanted = true);
    // Waits for the requests in flight: the kernel writes into their buffers.
    ~FolderPrefetch();
    FolderPrefetch(const FolderPrefetch&) = delete;
    FolderPrefetch& operator=(const FolderPrefetch&) = delete;

    // Whether it may switch on: a walk times its readings only then.
    bool Possible() const { return m_possible; }
    bool Active() const { return m_ring.IsOpen(); }
    // On from the next folder read, slow or not.
    void SwitchOn();

    // The walk has read the folder at place, which took seconds.
    Wanted Read(const Place& place, double seconds);
    // A folder that the walk will reach: parent (with its separator) holds it as name.
    void Add(std::string_view parent, std::string_view name, Place place);
    // Collects the answers, learns the subfolders of the folders read ahead, hands the kernel
    // the folders nearest to the walk (now at place); never waits for the disk.
    void Pump(const Place& place);

    std::size_t InFlight() const { return m_inFlight; }

private:
    struct Folder {
        Place place;
        std::string path; // with its separator
    };
    struct Slot {
        struct statx buffer;
        std::string probe; // the name looked up, inside the folder
        Folder folder;
    };
    struct Later {
        bool operator()(const Folder& a, const Folder& b) const { return a.place > b.place; }
    };

    bool Open();
    void Reap(const Place& walk);
    void Learn(const Folder& folder);

    bool m_possible = false;
    bool m_failed = false; // could not be set up: stays off
    bool m_forced = false;
    std::string m_root;
    dev_t m_device = 0;     // the root's file system: no reading ahead into another
    int m_slowness = 0;     // grows with slow readings, shrinks with quick ones
    long m_blocksRead = -1; // this thread's, when last asked; -1: not counted here
    Ring m_ring;
    std::vector<Slot> m_slots;
    std::vector<std::size_t> m_free; // slots not in flight
    std::vector<Folder> m_waiting;   // a heap, the nearest to the walk on top
    std::set<Place> m_learnt;        // read ahead, the walk not past them yet
    std::size_t m_inFlight = 0;
    unsigned m_sinceEnter = 0; // folders since the answers were last brought in
    FindFile m_listing;        // a folder being learnt
    std::string m_scratch;     // its pattern
};

} // namespace platform
