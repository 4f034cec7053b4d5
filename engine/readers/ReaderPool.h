#pragma once

// The reader threads: how many, when more are added, the lock they share with the walk, their
// wake-ups, and the descriptors they may hold. Each reader takes the next folder from the
// read-ahead under the lock, reads it without the lock (ReadFolder), and hands it back under the
// lock. The walk reaches the pool only through Request, Take and Stop; everything else is the
// readers'. When not even one reader thread can be started, the walk's thread is the pool's only
// reader: Take reads the folders itself, in the same order and within the same budget, until the
// one it waits for is read; no thread joins that pool later.

#include "engine/readers/ReadAhead.h"
#include "engine/readers/ReadFolder.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace readers {

// The descriptors the readers hold for folders whose subfolders are still to be opened relative
// to them: a folder's is kept (when there is room) once it is read and let go of when its last
// subfolder has been started and no reader opens relative to it any more. A subfolder opens from
// the nearest folder above it whose descriptor is held, pinned while it does. Under the pool's
// lock.
class DescriptorBudget {
public:
    void SetLimit(long limit) { m_limit = limit; }
    long Held() const { return m_held; }
    // The nearest folder above node whose descriptor is held, pinned; null when none is.
    Node* Pin(const Node& node);
    void Unpin(Node* base);
    // One subfolder of node's parent less to start: node was started, or dropped unstarted.
    void SubfolderGone(const Node& node);
    // Holds fd for node's subfolders, when there are some and there is room.
    void Keep(Node& node, platform::FileDescriptor& fd, std::size_t subfolders);

private:
    void CloseIfDone(Node& node);

    long m_limit = 0; // descriptors that may be held
    long m_held = 0;
};

class ReaderPool : public std::enable_shared_from_this<ReaderPool> {
public:
    struct Config {
        std::string pattern;
        std::string statusPattern;
        ReadRules rules; // without its matchers: each reader makes its own
        std::string near;
        unsigned readersWanted = 0; // 0: chosen by the first reader
        std::size_t limitFolders = 0;
        std::size_t limitBytes = 0;
        std::function<void(std::string_view)> beforeRead;
    };

    explicit ReaderPool(Config config);
    ~ReaderPool();

    // Starts the first reader, which starts the others. When not even one thread can be had,
    // the walk's thread reads from then on (and makes the file-system calls of the first
    // reader's setup here).
    static void Launch(const std::shared_ptr<ReaderPool>& pool);
    // For tests: every reader thread start fails, as when the system has no thread to give.
    static void FailThreadStarts(bool fail);

    // The walk's side.
    void Request(const NodePtr& node);
    // Waits for node (or reads it, with no reader thread), counting the waits that ran out
    // their 10 ms slice; then takes it, and the read folders right after it into batch. Throws
    // std::logic_error for a folder passed by or taken already, and when no reader is left.
    void Take(Node* node, std::deque<NodePtr>& batch, std::uint64_t& slicesWaitedOut);
    // Stops the readers and drops what is left; a reader inside the kernel is waited for a
    // moment at most, and drops what it read.
    void Stop();
    unsigned Running();
    std::uint64_t Opens();

private:
    // A reader's own: its matchers, its buffer, and the folder it reads now with the folder it
    // opens from (pinned), both started under the lock.
    struct Reader;
    // What a reader made of one folder, before it takes the lock to hand it over.
    struct Outcome {
        FolderRead read;
        std::exception_ptr failure;
        ReadAhead::Found found;
        std::size_t bytes = 0;
    };
    struct Wakes {
        bool walk = false;
        std::size_t readers = 0;
    };

    void Body(bool first) noexcept;
    void Run(bool first);
    bool WaitForWork(std::unique_lock<std::mutex>& held, Reader& reader);
    void Start(Node* node, Reader& reader);
    void ReadOne(Reader& reader, Outcome& out);
    template <typename Read> bool Sample(Reader& reader, Read&& read);
    Wakes HandOver(Reader& reader, Outcome& out, NodePtr& previous);
    void WaitFor(std::unique_lock<std::mutex>& held, Node* node, std::uint64_t& slicesWaitedOut);
    std::string PathOf(const Node& node) const;
    void Setup();
    long SetBudget(unsigned readers, long descriptors);
    void ReadInline(std::unique_lock<std::mutex>& held, Node* node);
    void StartMore(unsigned count);
    void Grow();

    const Config m_config;

    std::mutex m_lock;
    std::condition_variable m_work;  // a folder to read, or the end
    std::condition_variable m_ready; // a folder read, or a reader gone
    ReadAhead m_ahead;
    DescriptorBudget m_budget;
    bool m_stop = false;
    unsigned m_running = 0; // threads not gone yet
    unsigned m_started = 1; // threads started: so many folders are read past the bound
    unsigned m_idle = 0;    // readers waiting for a folder to read
    long m_descriptors = 0; // that the readers may use in all, holding and reading
    bool m_mayGrow = false; // threads may still be added for reads that wait
    std::uint64_t m_opens = 0;
    std::size_t m_lastBatch = 0; // folders the walk's last Take handed out with its folder
    // The walk's thread as the only reader, when no thread could be started.
    std::unique_ptr<Reader> m_inline;
    // Read without the lock by each reader's sampling.
    std::atomic<bool> m_sampling{false};
    std::atomic<unsigned> m_waitedReads{0};
};

} // namespace readers
