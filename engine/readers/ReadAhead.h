#pragma once

// The read-ahead: the folders of a walk in the order the walk will take them, which of them the
// readers start next, how far ahead of the walk they may read, and the dropping of folders the
// walk passes by. Single-threaded: the reader pool calls it under its lock, and its tests step it
// by hand.
//
// The walk's order is depth first, pre-order: a folder asked for by path comes after every folder
// known before, and the subfolders found in a folder come right after it. The folders not taken
// yet form a list in that order, labelled with numbers that grow along it, so the earliest folder
// not started is the least label of a set.
//
// A folder's states (each arrow is one call):
//
//             Start             Finish           Take (the awaited one)
//   Pending --------> Reading --------> Done ------------------------------> Taken
//      |                 |               |                                    ^
//      |                 |               | Take (of the one before it)        | handed out
//      |                 |               '---------------------> Batched -----'
//      |                 |               |                          |
//      '-----------------'---------------'--------------------------'------> Dropped
//        Await (of a folder after it: this one is passed by), DropAll; a Batched one by the walk
//
// Batched: read, and taken with the folder before it in one call; the walk hands it out from its
// batch without the pool, or drops it, passed by. A folder Dropped while Reading is let go of by
// its reader once read. Reading and Done folders are "ahead": being read or read, and not taken;
// they, and the bytes of the Done ones' listings, count against the bounds.
//
// The bounds: once the folders ahead reach limitFolders, or their bytes limitBytes, the read-ahead
// is full, and the readers start only the awaited folder and, while the walk waits, the folders
// right after it (as many as there are readers). It stays full until the walk has taken it down
// to three quarters of either bound.

#include "engine/fs/FileSystem.h"

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace readers {

// A folder of the walk, in the states drawn above.
struct Node;
using NodePtr = std::shared_ptr<Node>;
enum class Phase { Pending, Reading, Done, Batched, Taken, Dropped };

class ReadAhead {
public:
    struct ByLabel {
        bool operator()(const Node* a, const Node* b) const;
    };

    // The subfolders found in a folder, made ready outside the pool's lock so that handing them
    // in allocates nothing: in their order, with labels in that order.
    struct Found {
        std::vector<NodePtr> nodes;
        std::set<Node*, ByLabel> pending;
        std::vector<std::pair<std::uint32_t, std::weak_ptr<Node>>> places; // by record's end
    };

    ReadAhead(std::size_t limitFolders, std::size_t limitBytes);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The walk's side.

    // node at the end of the order, Pending.
    void Request(const NodePtr& node);
    // The walk waits for node from now on: whatever lies before it was passed by and goes to
    // freed, Dropped. True when that let the readers start again.
    bool Await(Node* node, std::vector<NodePtr>& freed);
    bool Awaiting() const { return m_awaited != nullptr; }
    // Whether the walk waiting goes on: once its folder is read, and either the readers are far
    // enough ahead or what is left to start would not keep them all busy (idle of them wait).
    bool MayGoOn(unsigned idle) const;
    void StopWaiting() { m_awaited = nullptr; }
    // The awaited folder, read, leaves Taken into freed; the read folders right after it leave
    // Batched into batch (up to kBatch of them, and an eighth of the bytes' bound). True when
    // that let the readers start again.
    bool Take(Node* node, std::vector<NodePtr>& freed, std::deque<NodePtr>& batch);
    // Every folder not taken, Dropped, into freed.
    void DropAll(std::vector<NodePtr>& freed);

    // The readers' side.

    // The folder to start next, or null: the awaited folder first; then the earliest not
    // started, unless full; when full, that one only while the walk waits and it is among the
    // `readers` folders right after the awaited one.
    Node* NextToStart(unsigned readers) const;
    void Start(Node* node);
    // Made ready without the pool: the subfolders parent's reader found.
    static void Prepare(const NodePtr& parent, std::vector<NodePtr> nodes, Found& found);
    // node, read, is Done with its listing (bytes long) and its subfolders right after it.
    void Finish(Node* node, platform::FolderListing listing, std::exception_ptr failure,
                std::size_t bytes, Found& found);

    // For tests.
    std::size_t AheadFolders() const { return m_aheadFolders; }
    std::size_t AheadBytes() const { return m_aheadBytes; }
    std::size_t Unstarted() const { return m_pending.size(); }
    bool Full() const { return m_full; }

    static constexpr std::size_t kBatch = 64;
    // Read folders ahead that let a waiting walk go on.
    static constexpr std::size_t kWakeWalk = 64;

private:
    bool OverBound() const;
    bool BelowResume() const;
    bool LeftAhead(Node* node);
    void Relabel();
    void LinkAfter(Node* at, const std::vector<NodePtr>& nodes);
    void Unlink(Node* node, NodePtr& out);
    bool DropFront(std::vector<NodePtr>& freed);

    std::size_t m_limitFolders;
    std::size_t m_limitBytes;
    std::unique_ptr<Node> m_head; // the list's ends
    std::unique_ptr<Node> m_tail;
    std::set<Node*, ByLabel> m_pending; // in the list and not started
    std::size_t m_aheadFolders = 0;
    std::size_t m_aheadBytes = 0;
    bool m_full = false; // the bound was reached and ahead has not come down enough since
    Node* m_awaited = nullptr;
};

// A folder of the walk. The name and place are fixed once it is made; the rest changes under the
// pool's lock, except that the walk reads its phase without it (a reader may be moving it on) and
// hands a Batched folder out by itself.
struct Node {
    NodePtr parent;        // null: asked for by path
    std::string name;      // in the parent, or the whole path
    std::uint32_t pos = 0; // where its record ends in the parent's listing

    std::atomic<Phase> phase{Phase::Pending};
    // The list: labels grow along it; a folder in it holds itself.
    std::uint64_t label = 0;
    Node* prev = nullptr;
    Node* next = nullptr;
    NodePtr self;
    bool started = false;  // left Pending by Start, not dropped unstarted
    std::size_t bytes = 0; // of its listing, once read
    platform::FolderListing listing;
    std::exception_ptr failure;
    // Its subfolders, by where their records end; set when it is read.
    std::vector<std::pair<std::uint32_t, std::weak_ptr<Node>>> children;
    // What its subfolders' reads need of it, once read.
    dev_t device = 0;
    bool pseudo = false; // its subfolders are not entered
    // The descriptor budget's: its descriptor while subfolders are still to be opened relative
    // to it, the readers opening relative to it now, and its subfolders not started.
    int fd = -1;
    unsigned pins = 0;
    std::size_t unstarted = 0;

    ~Node();
};

} // namespace readers
