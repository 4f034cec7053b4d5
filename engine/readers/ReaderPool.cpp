#include "engine/readers/ReaderPool.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace readers {
namespace {

// On a local disk one reader a core and one more, which waits for the disk while the others
// run: fastest on a warm tree, where more readers only share the same cores and lock. A network
// file system answers each request after a round trip, so more of them wait at once.
constexpr unsigned kMostLocalReaders = 24;
constexpr unsigned kNetworkReaders = 32;
// A read that waits for the disk leaves its core idle: once a few of the reads looked at have
// waited, more readers keep more requests in flight (a cold tree of a million files: 16 readers
// 1.49 s, 48 readers 1.11 s). One read in so many of each reader is looked at.
constexpr unsigned kMostWaitingReaders = 48;
constexpr unsigned kSampleEvery = 8;
constexpr unsigned kWaitedToGrow = 4;
constexpr auto kWaitedRead = std::chrono::microseconds(400);
// Descriptors held for folders whose subfolders are still to be opened relative to them; the
// others open relative to the nearest folder above them that is held.
constexpr long kMostHeld = 256;
constexpr auto kWaitSlice = std::chrono::milliseconds(10);
// The pool's lock is held for a moment, many times a folder, by up to all the readers at once:
// a short spin before sleeping spares the kernel's wait and wake, which cost far more than the
// hold itself.
constexpr int kLockSpins = 100;

void LockSoon(std::unique_lock<std::mutex>& held) {
    for (int i = 0; i < kLockSpins; ++i) {
        if (held.try_lock()) {
            return;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    held.lock();
}

// The times this thread has given up its core of its own accord: to wait for the disk, among
// others.
long VoluntarySwitches() {
#if defined(RUSAGE_THREAD)
    struct rusage usage {};
    if (::getrusage(RUSAGE_THREAD, &usage) == 0) {
        return usage.ru_nvcsw;
    }
#endif
    return 0;
}

unsigned UsableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// The descriptors this process has open now.
long OpenDescriptors() {
    long count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                ++count;
            }
        }
        ::closedir(dir);
        return count - 1; // the listing's own
    }
    for (int fd = 0; fd < 4096; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) {
            ++count;
        }
    }
    return count;
}

std::atomic<bool> g_failThreadStarts{false};

// Starts a detached thread running body, or throws std::system_error as a failed start does.
template <typename Body> void StartThread(Body&& body) {
    if (g_failThreadStarts.load()) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread starts fail for a test");
    }
    std::thread(std::forward<Body>(body)).detach();
}

// The descriptors the readers may use in all: a reserve stays free for the window's toolkit,
// which cannot do without them.
long UsableDescriptors() {
    struct rlimit limit {};
    long free = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        free = static_cast<long>(limit.rlim_cur) - OpenDescriptors();
    }
    const long reserve = std::min<long>(16, free / 2);
    return std::max<long>(1, free - reserve);
}

// Holds no descriptor past its folder's last open from it.
bool Done(const Node& node) {
    return node.pins == 0 && node.unstarted == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The descriptor budget.

Node* DescriptorBudget::Pin(const Node& node) {
    Node* base = node.parent.get();
    while (base != nullptr && base->fd < 0) {
        base = base->parent.get();
    }
    if (base != nullptr) {
        ++base->pins;
    }
    return base;
}

void DescriptorBudget::Unpin(Node* base) {
    if (base != nullptr) {
        --base->pins;
        CloseIfDone(*base);
    }
}

void DescriptorBudget::SubfolderGone(const Node& node) {
    if (Node* parent = node.parent.get()) {
        --parent->unstarted;
        CloseIfDone(*parent);
    }
}

void DescriptorBudget::Keep(Node& node, platform::FileDescriptor& fd, std::size_t subfolders) {
    node.unstarted = subfolders;
    if (subfolders != 0 && m_held < m_limit) {
        node.fd = fd.Release();
        ++m_held;
    }
}

void DescriptorBudget::CloseIfDone(Node& node) {
    if (node.fd >= 0 && Done(node)) {
        ::close(node.fd);
        node.fd = -1;
        --m_held;
    }
}

// ---------------------------------------------------------------------------------------------
// The readers.

struct ReaderPool::Reader {
    // Made on its first read: one copy of each pattern a thread, as a long pattern's matcher
    // keeps scratch.
    std::optional<platform::Wildcard> listed;
    std::optional<platform::Wildcard> statusOf;
    ReadRules rules;
    Scratch scratch;
    unsigned reads = 0;
    bool grow = false;
    NodePtr current;      // the folder it reads, kept alive while it does
    Node* base = nullptr; // the folder it opens from, pinned
};

ReaderPool::ReaderPool(Config config)
    : m_config(std::move(config)), m_ahead(m_config.limitFolders, m_config.limitBytes) {}

ReaderPool::~ReaderPool() = default;

void ReaderPool::Launch(const std::shared_ptr<ReaderPool>& pool) {
    pool->m_running = 1;
    try {
        StartThread([pool] { pool->Body(true); });
    } catch (const std::system_error&) {
        // The search still runs: on the walk's thread, one folder at a time.
        pool->m_running = 0;
        pool->m_inline = std::make_unique<Reader>();
        const std::lock_guard<std::mutex> held(pool->m_lock);
        pool->SetBudget(1, UsableDescriptors());
    }
}

void ReaderPool::FailThreadStarts(bool fail) {
    g_failThreadStarts.store(fail);
}

// A reader thread's body: nothing it throws may leave the thread, which would end the program.
// Run lets nothing out but a failure of the lock itself; then the reader leaves counted.
void ReaderPool::Body(bool first) noexcept {
    try {
        Run(first);
    } catch (...) {
        try {
            const std::lock_guard<std::mutex> held(m_lock);
            --m_running;
            m_ready.notify_all();
        } catch (...) {
        }
    }
}

// The lock is held while a reader waits for work and while it hands a folder over, and only
// then.
void ReaderPool::Run(bool first) {
    if (first) {
        try {
            Setup();
        } catch (...) {
            // Reading goes on with this reader alone; nothing it needs failed.
        }
    }
    Reader reader;
    std::unique_lock<std::mutex> held(m_lock, std::defer_lock);
    LockSoon(held);
    while (WaitForWork(held, reader)) {
        held.unlock();
        while (reader.current) {
            // Let go of after the lock, at the end of each round.
            Outcome out;
            NodePtr previous;
            ReadOne(reader, out);
            LockSoon(held);
            const Wakes wakes = HandOver(reader, out, previous);
            held.unlock();
            if (wakes.walk) {
                m_ready.notify_one();
            }
            for (std::size_t i = 0; i < wakes.readers; ++i) {
                m_work.notify_one();
            }
            if (reader.grow) {
                reader.grow = false;
                Grow();
            }
        }
        LockSoon(held);
    }
    --m_running;
    m_ready.notify_all();
}

// Under the lock: waits for a folder to read and starts it; false when the pool stops.
bool ReaderPool::WaitForWork(std::unique_lock<std::mutex>& held, Reader& reader) {
    Node* next = nullptr;
    ++m_idle;
    m_work.wait(held, [&] { return m_stop || (next = m_ahead.NextToStart(m_started)) != nullptr; });
    --m_idle;
    if (m_stop) {
        return false;
    }
    Start(next, reader);
    return true;
}

// Under the lock.
void ReaderPool::Start(Node* node, Reader& reader) {
    m_ahead.Start(node);
    reader.current = node->self;
    reader.base = m_budget.Pin(*node);
    m_budget.SubfolderGone(*node); // after the pin: the parent's descriptor stays for this open
}

// The folder's path as the walk spells it, for the test hook alone.
std::string ReaderPool::PathOf(const Node& node) const {
    if (!node.parent) {
        return node.name;
    }
    std::string path = PathOf(*node.parent);
    if (node.parent->parent) {
        path += '/';
        path += m_config.rules.subPath;
    }
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + node.name;
}

// Without the lock: what it reads of its folder's chain was fixed before the folder was started,
// and the folder it opens from stays open while pinned.
void ReaderPool::ReadOne(Reader& reader, Outcome& out) {
    Node& node = *reader.current;
    try {
        if (!reader.listed) {
            reader.listed.emplace(m_config.pattern);
            reader.statusOf.emplace(m_config.statusPattern);
            reader.rules = m_config.rules;
            reader.rules.listed = &*reader.listed;
            reader.rules.statusOf = &*reader.statusOf;
        }
        if (m_config.beforeRead && !(node.parent && node.parent->pseudo)) {
            m_config.beforeRead(PathOf(node));
        }
        Place place;
        place.base = reader.base != nullptr ? reader.base->fd : -1;
        for (const Node* n = &node; n != reader.base; n = n->parent.get()) {
            place.names.push_back(&n->name);
        }
        std::reverse(place.names.begin(), place.names.end());
        if (const Node* parent = node.parent.get()) {
            place.below = true;
            place.parentDevice = parent->device;
            place.parentPseudo = parent->pseudo;
        }
        if (Sample(reader, [&] { ReadFolder(place, reader.rules, reader.scratch, out.read); })) {
            reader.grow = true;
        }
        std::vector<NodePtr> found;
        found.reserve(out.read.subfolders.size());
        for (Found& subfolder : out.read.subfolders) {
            auto child = std::make_shared<Node>();
            child->name = std::move(subfolder.name);
            child->pos = subfolder.pos;
            found.push_back(std::move(child));
        }
        ReadAhead::Prepare(reader.current, std::move(found), out.found);
    } catch (...) {
        out = Outcome();
        out.failure = std::current_exception();
    }
    const platform::FolderListing& listing = out.read.listing;
    out.bytes = listing.used + listing.statuses.size() * sizeof(platform::FileStatus);
}

// Runs read, now and then timing it; true once the reads seen waiting call for more readers.
// Not a reader's first reads, slowed by its start.
template <typename Read> bool ReaderPool::Sample(Reader& reader, Read&& read) {
    const bool sample =
        ++reader.reads % kSampleEvery == 0 && m_sampling.load(std::memory_order_relaxed);
    if (!sample) {
        read();
        return false;
    }
    const long switches = VoluntarySwitches();
    const auto started = std::chrono::steady_clock::now();
    read();
    // A warm folder is read in tens of microseconds, even when a lock made it wait.
    if (VoluntarySwitches() > switches &&
        std::chrono::steady_clock::now() - started > kWaitedRead &&
        m_waitedReads.fetch_add(1, std::memory_order_relaxed) + 1 == kWaitedToGrow) {
        m_sampling = false;
        return true;
    }
    return false;
}

// Under the lock: the folder read goes to the read-ahead, and the reader starts its next one in
// the same hold. Nothing here allocates: the subfolders were made before the lock was taken and
// are only linked in. What is let go of (a folder dropped meanwhile, the outcome's leftovers)
// goes after the lock: the caller's out and the reader's previous folder.
ReaderPool::Wakes ReaderPool::HandOver(Reader& reader, Outcome& out, NodePtr& previous) {
    Node* const node = reader.current.get();
    m_budget.Unpin(reader.base);
    reader.base = nullptr;
    m_opens += out.read.opens;
    previous = std::move(reader.current);
    Wakes wakes;
    if (m_stop || node->phase == Phase::Dropped) {
        return wakes; // passed by meanwhile: dropped with its subfolders
    }
    node->device = out.read.device;
    node->pseudo = out.read.pseudo;
    const std::size_t subfolders = out.found.nodes.size();
    m_ahead.Finish(node, std::move(out.read.listing), out.failure, out.bytes, out.found);
    m_budget.Keep(*node, out.read.fd, subfolders);
    // Wake-ups cost more than reading a small folder: the walk only when it may go on, and as
    // many idle readers as there are new folders besides the one this reader goes on with.
    wakes.walk = m_ahead.Awaiting() && m_ahead.MayGoOn(m_idle);
    std::size_t fresh = subfolders;
    if (Node* next = m_ahead.NextToStart(m_started)) {
        Start(next, reader);
        fresh -= std::min<std::size_t>(fresh, 1);
    }
    wakes.readers = std::min<std::size_t>(fresh, m_idle);
    return wakes;
}

// ---------------------------------------------------------------------------------------------
// Growth.

void ReaderPool::StartMore(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        {
            const std::lock_guard<std::mutex> held(m_lock);
            if (m_stop) {
                return;
            }
            ++m_running;
            ++m_started;
        }
        try {
            // The threads share the pool, so one held up in the kernel can outlive the walk.
            StartThread([pool = shared_from_this()] { pool->Body(false); });
        } catch (...) {
            // Fewer threads than wanted: the search runs on those it has.
            const std::lock_guard<std::mutex> held(m_lock);
            --m_running;
            --m_started;
            return;
        }
    }
}

// On the first reader, before it reads: what only the file system can tell, so that the walk's
// thread never asks it.
void ReaderPool::Setup() {
    const long descriptors = UsableDescriptors();
    unsigned wanted = m_config.readersWanted;
    if (wanted == 0) {
        const std::string& near = m_config.near;
        const int probe = platform::OpenFolder(near.empty() ? std::string(".") : near);
        const bool network =
            probe >= 0 && platform::KindOf(probe) == platform::FileSystemKind::Network;
        if (probe >= 0) {
            ::close(probe);
        }
        wanted = network ? kNetworkReaders : std::min(kMostLocalReaders, UsableCores() + 1);
    }
    unsigned count = 0;
    {
        const std::lock_guard<std::mutex> held(m_lock);
        count = static_cast<unsigned>(SetBudget(wanted, descriptors));
        m_mayGrow = m_config.readersWanted == 0 && count < kMostWaitingReaders;
        m_sampling = m_mayGrow;
    }
    StartMore(count - 1);
}

// Under the lock: each reader needs two descriptors at a time at most, the rest may hold folders
// open. Returns the readers the descriptors allow, at most wanted.
long ReaderPool::SetBudget(unsigned wanted, long descriptors) {
    const long count = std::clamp<long>(descriptors / 2, 1, wanted);
    m_descriptors = descriptors;
    m_budget.SetLimit(std::clamp<long>(descriptors - 2 * count, 0, kMostHeld));
    return count;
}

// Once, when reads are seen waiting: as many readers more as the descriptors allow, without
// taking back a descriptor held.
void ReaderPool::Grow() {
    unsigned extra = 0;
    {
        const std::lock_guard<std::mutex> held(m_lock);
        if (m_stop || !m_mayGrow) {
            return;
        }
        m_mayGrow = false;
        const long free = m_descriptors - m_budget.Held() - 2 * static_cast<long>(m_started);
        const long room = static_cast<long>(kMostWaitingReaders) - static_cast<long>(m_started);
        extra = static_cast<unsigned>(std::max<long>(0, std::min(free / 2, room)));
        m_budget.SetLimit(std::clamp<long>(m_descriptors - 2 * static_cast<long>(m_started + extra),
                                           0, kMostHeld));
    }
    StartMore(extra);
}

// ---------------------------------------------------------------------------------------------
// The walk's side.

void ReaderPool::Request(const NodePtr& node) {
    const std::lock_guard<std::mutex> held(m_lock);
    m_ahead.Request(node);
    m_work.notify_one();
}

void ReaderPool::Take(Node* node, std::deque<NodePtr>& batch, std::uint64_t& slicesWaitedOut) {
    // Let go of after the lock.
    std::vector<NodePtr> freed;
    std::unique_lock<std::mutex> held(m_lock, std::defer_lock);
    LockSoon(held);
    // Under the lock: a reader that links a folder's subfolders in just before this one sets its
    // prev, and a reader that reads it sets its phase.
    const Phase phase = node->phase;
    if (phase == Phase::Taken || phase == Phase::Dropped || node->prev == nullptr) {
        throw std::logic_error("FolderReaders::Take: a folder passed by or taken already");
    }
    // What lies before it was passed by: dropped, with all read below it.
    const bool wake = m_ahead.Await(node, freed);
    for (const NodePtr& passed : freed) {
        if (!passed->started) {
            m_budget.SubfolderGone(*passed);
        }
    }
    if (wake) {
        m_work.notify_all(); // below the bound again: every reader may go on
    } else {
        // Full, the readers may start only the folders right after the awaited one: they move on
        // by the folders taken since the last Take (the one before and its batch) and passed by,
        // so as many idle readers are woken, and one for the awaited folder if none has it.
        std::size_t wakes = m_ahead.Full() ? 1 + m_lastBatch + freed.size() : 0;
        wakes += node->phase == Phase::Pending ? 1 : 0;
        for (std::size_t i = std::min<std::size_t>(wakes, m_idle); i > 0; --i) {
            m_work.notify_one();
        }
    }
    if (m_inline) {
        ReadInline(held, node);
    } else {
        WaitFor(held, node, slicesWaitedOut);
    }
    const bool resume = m_ahead.Take(node, freed, batch);
    m_lastBatch = batch.size();
    held.unlock();
    if (resume) {
        m_work.notify_all();
    }
}

// Under the lock, which it lets go of while waiting. In slices: a slice waited out means a wake-up
// did not come (or the read took that long), which the tests count.
void ReaderPool::WaitFor(std::unique_lock<std::mutex>& held, Node* node,
                         std::uint64_t& slicesWaitedOut) {
    while (node->phase != Phase::Done || !m_ahead.MayGoOn(m_idle)) {
        if (m_running == 0) {
            m_ahead.StopWaiting();
            throw std::logic_error("FolderReaders::Take: no reader left");
        }
        const auto sliceEnd = std::chrono::steady_clock::now() + kWaitSlice;
        const bool goOn =
            m_ready.wait_until(held, sliceEnd, [&] { return m_ahead.MayGoOn(m_idle); });
        if (std::chrono::steady_clock::now() >= sliceEnd) {
            ++slicesWaitedOut;
        }
        if (goOn || node->phase == Phase::Done) {
            return; // read a while ago: the walk does not wait for more
        }
    }
}

// Under the lock: the walk's thread reads as a reader would, the earliest folder to start first
// (the awaited one, else the one it started after the last), until node is read.
void ReaderPool::ReadInline(std::unique_lock<std::mutex>& held, Node* node) {
    Reader& reader = *m_inline;
    while (node->phase != Phase::Done) {
        if (!reader.current) {
            Node* const next = m_ahead.NextToStart(m_started);
            if (next == nullptr) {
                m_ahead.StopWaiting();
                throw std::logic_error("FolderReaders::Take: nothing left to read");
            }
            Start(next, reader);
        }
        Outcome out;
        NodePtr previous;
        held.unlock();
        ReadOne(reader, out);
        held.lock();
        HandOver(reader, out, previous);
        held.unlock();
        out = Outcome();
        previous.reset();
        held.lock();
    }
}

void ReaderPool::Stop() {
    std::vector<NodePtr> freed;
    std::unique_lock<std::mutex> held(m_lock);
    m_stop = true;
    m_work.notify_all();
    // The idle readers leave at once; a reader still inside a system call is not waited for
    // longer than a moment, and drops what it read.
    m_ready.wait_for(held, std::chrono::milliseconds(100), [&] { return m_running == 0; });
    m_ahead.DropAll(freed);
    held.unlock();
    // Each folder's descriptor closes with it; a reader still reading holds its own folder.
}

unsigned ReaderPool::Running() {
    const std::lock_guard<std::mutex> held(m_lock);
    return m_running;
}

std::uint64_t ReaderPool::Opens() {
    const std::lock_guard<std::mutex> held(m_lock);
    return m_opens;
}

} // namespace readers
