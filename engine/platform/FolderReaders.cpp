#include "engine/platform/FolderReaders.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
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
// The most readers a setting may ask for.
constexpr unsigned kMostReaders = 64;
// Descriptors held for folders whose subfolders are still to be opened relative to them; the
// others open relative to the nearest folder above them that is held.
constexpr long kMostKept = 256;
constexpr auto kWaitSlice = std::chrono::milliseconds(10);
// Read folders right after the one taken that the walk takes with it, in one hold of the lock.
constexpr std::size_t kBatch = 64;
// Read folders ahead that let a waiting walk go on (see WalkMayGoOn).
constexpr std::size_t kWakeWalk = 64;
// How long a reader waits for descriptors to come free before the search is given up.
constexpr auto kDescriptorPatience = std::chrono::seconds(2);
constexpr auto kDescriptorRetry = std::chrono::milliseconds(5);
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

// A whole number from 1 to kMostReaders, or 0 for anything else.
unsigned ParseReaders(const char* text) {
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    unsigned value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return 0;
        }
        value = value * 10 + static_cast<unsigned>(*p - '0');
        if (value > kMostReaders) {
            return 0;
        }
    }
    return value;
}

std::mutex g_beforeReadLock;
std::function<void(std::string_view)> g_beforeRead;
FolderReaders::Tuning g_tuning;

bool OutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

// A descriptor closed when it goes, whatever path leaves.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }
    void Reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Opens a folder, waiting for descriptors while the process has none free; -1 with errno set
// when the folder itself cannot be opened. Throws when no descriptor came free in time.
template <typename Open> int OpenWaiting(Open&& open) {
    const auto giveUp = std::chrono::steady_clock::now() + kDescriptorPatience;
    for (;;) {
        const int fd = open();
        if (fd >= 0 || !OutOfDescriptors(errno)) {
            return fd;
        }
        if (std::chrono::steady_clock::now() > giveUp) {
            throw std::system_error(errno, std::generic_category(),
                                    "no file descriptor came free to open a folder");
        }
        std::this_thread::sleep_for(kDescriptorRetry);
    }
}

// A subfolder by its name in an open folder, refusing a link: a folder swapped for a link after
// its parent was listed is not followed out of the tree.
int OpenSubfolder(int dir, const std::string& name) {
    return OpenWaiting([&] {
        return ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    });
}

// A reader's buffer for the records of the folder it reads, kept from folder to folder.
struct Scratch {
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
};

} // namespace

struct FolderReaders::Node {
    // Fixed once made.
    std::shared_ptr<Node> parent; // null: requested by path
    std::string name;             // in the parent, or the whole path
    std::uint32_t pos = 0;        // where its record ends in the parent's listing

    // The rest under the pool's lock; but the walk's thread also reads the phase without it,
    // and batched is the walk's thread's alone.
    enum class Phase { Pending, Reading, Done, Taken, Dropped };
    std::atomic<Phase> phase{Phase::Pending};
    bool batched = false; // taken with others in one hold of the lock, not handed out yet
    // The walk's order: the folders not taken yet form a list in that order, labelled with
    // numbers that grow along it.
    std::uint64_t label = 0;
    Node* prev = nullptr;
    Node* next = nullptr;
    std::shared_ptr<Node> self; // while in the list
    std::size_t bytes = 0;      // of its listing, once read
    FolderListing listing;
    std::exception_ptr failure;
    // Its subfolders, by where their records end; set when it is read.
    std::vector<std::pair<std::uint32_t, std::weak_ptr<Node>>> children;
    // Its descriptor, held while subfolders are still to open relative to it.
    int fd = -1;
    unsigned pins = 0;         // readers opening relative to it now
    std::size_t unstarted = 0; // subfolders no reader has started
    dev_t device = 0;          // of the folder listed, once read
    bool pseudo = false;       // its subfolders are not entered

    ~Node() {
        if (fd >= 0) {
            ::close(fd);
        }
        // A deep chain's folders go one after another, not as deep as the chain in the stack.
        std::shared_ptr<Node> up = std::move(parent);
        while (up && up.use_count() == 1) {
            std::shared_ptr<Node> next = std::move(up->parent);
            up = std::move(next);
        }
    }
};

namespace {

struct ByLabel {
    bool operator()(const FolderReaders::Node* a, const FolderReaders::Node* b) const {
        return a->label < b->label;
    }
};

} // namespace

struct FolderReaders::State : std::enable_shared_from_this<FolderReaders::State> {
    // What a reader made of one folder, before it takes the lock to hand it over.
    struct Outcome {
        FolderListing listing;
        std::exception_ptr failure;
        std::vector<std::shared_ptr<Node>> children;
        std::set<Node*, ByLabel> childrenPending; // made outside the lock, then merged in
        Fd fd;
        unsigned opens = 0;
    };

    // Fixed once the readers start.
    std::string pattern;
    std::string subPath;
    Settings::Status status = Settings::Status::All;
    std::string statusPattern;
    bool onlyWalked = false;
    bool subfolders = true;
    std::string near;
    unsigned readersWanted = 0; // 0: chosen by the first reader
    std::size_t limitFolders = kReadAheadFolders;
    std::size_t limitBytes = kReadAheadBytes;
    std::function<void(std::string_view)> beforeRead;

    std::mutex lock;
    std::condition_variable work;  // a folder to read, or the end
    std::condition_variable ready; // a folder read, or a reader gone
    Node head;                     // the list's ends
    Node tail;
    std::set<Node*, ByLabel> pending; // in the list and not started
    std::size_t aheadFolders = 0;     // reading or read, not taken
    std::size_t aheadBytes = 0;
    bool full = false; // the bound was reached and ahead has not come down enough since
    Node* awaited = nullptr;
    bool stop = false;
    unsigned running = 0;
    unsigned readers = 1; // started: the folders past the bound right after the awaited one
    unsigned idle = 0;    // readers waiting for a folder to read
    long usable = 0;      // descriptors the readers may use in all
    bool mayGrow = false; // readers may still be added for reads that wait
    std::atomic<bool> sampling{false};
    std::atomic<unsigned> waitedReads{0};
    long keepLimit = 0; // descriptors the readers may hold for subfolders to open relative to
    long kept = 0;
    // Read folders the walk took together and has not reached yet: its thread's alone.
    std::deque<std::shared_ptr<Node>> batch;
    // For tests: folders opened, and the walk's waits that ran out their slice unwoken.
    std::uint64_t opens = 0;
    std::uint64_t slicesWaitedOut = 0;

    State() {
        head.label = 0;
        tail.label = std::numeric_limits<std::uint64_t>::max();
        head.next = &tail;
        tail.prev = &head;
    }

    bool OverBound() const { return aheadFolders >= limitFolders || aheadBytes >= limitBytes; }
    bool BelowResume() const {
        return aheadFolders < limitFolders - limitFolders / 4 &&
               aheadBytes < limitBytes - limitBytes / 4;
    }

    // The folder a reader starts next, or null. The awaited folder always goes first; past the
    // bound a waiting walk still has the folders right after it read, as many as there are
    // readers: those it needs next. They stay right after it until it takes them, so a walk held
    // on a folder that does not answer holds the readers at the bound and one folder each past
    // it. The awaited folder heads the list: what lay before it was dropped.
    Node* NextToStart() const {
        if (pending.empty()) {
            return nullptr;
        }
        if (awaited != nullptr && awaited->phase == Node::Phase::Pending) {
            return awaited;
        }
        Node* const first = *pending.begin();
        if (!full) {
            return first;
        }
        if (awaited != nullptr) {
            unsigned after = 0;
            for (Node* n = awaited->next; n != &tail && after < readers; n = n->next, ++after) {
                if (n == first) {
                    return first;
                }
            }
        }
        return nullptr;
    }

    // Whether the walk waiting for a folder goes on: once it is read, and either the readers are
    // far enough ahead or what is left to start would not keep them all busy (a narrow tree, a
    // chain of folders, gives them no more to do). So a walk faster than its readers, as on few
    // cores, is not woken for every folder, and one that only the next folder can feed never waits
    // longer than that folder.
    bool WalkMayGoOn() const {
        return awaited->phase == Node::Phase::Done &&
               (aheadFolders >= kWakeWalk || full || pending.size() <= idle + 1);
    }

    // Spreads the labels evenly along the list again; the order stays.
    void Relabel() {
        std::uint64_t count = 0;
        for (Node* n = head.next; n != &tail; n = n->next) {
            ++count;
        }
        const std::uint64_t step = std::numeric_limits<std::uint64_t>::max() / (count + 2);
        std::uint64_t label = 0;
        for (Node* n = head.next; n != &tail; n = n->next) {
            label += step;
            n->label = label;
        }
    }

    // Links nodes in after at, in their order, each with its label; allocates nothing.
    void LinkAfter(Node* at, const std::vector<std::shared_ptr<Node>>& nodes) {
        const std::uint64_t k = nodes.size();
        if (k == 0) {
            return;
        }
        if (at->next->label - at->label <= k) {
            Relabel();
        }
        const std::uint64_t step = (at->next->label - at->label) / (k + 1);
        Node* before = at;
        std::uint64_t label = at->label;
        for (const std::shared_ptr<Node>& node : nodes) {
            label += step;
            node->label = label;
            node->self = node;
            node->prev = before;
            node->next = before->next;
            before->next->prev = node.get();
            before->next = node.get();
            before = node.get();
        }
    }

    // Takes node out of the list; its self reference goes to out, to be let go of later.
    void Unlink(Node* node, std::shared_ptr<Node>& out) {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        node->prev = node->next = nullptr;
        out = std::move(node->self);
    }

    // A folder read leaves the read-ahead; true when the readers may start again.
    bool LeftAhead(Node* node) {
        --aheadFolders;
        aheadBytes -= node->bytes;
        if (full && BelowResume()) {
            full = false;
            return true;
        }
        return false;
    }

    // Closes a folder's descriptor once nothing will open relative to it any more.
    void MaybeClose(Node* node) {
        if (node != nullptr && node->fd >= 0 && node->pins == 0 && node->unstarted == 0) {
            ::close(node->fd);
            node->fd = -1;
            --kept;
        }
    }

    // One subfolder of parent less to start.
    void Started(Node* node) {
        if (Node* parent = node->parent.get()) {
            --parent->unstarted;
            MaybeClose(parent);
        }
    }

    // Drops the folder at the front of the list, which the walk has passed by. Its listing is
    // let go of into freed, after the lock is given back.
    bool DropFront(std::vector<std::shared_ptr<Node>>& freed) {
        Node* node = head.next;
        bool wake = false;
        switch (node->phase) {
        case Node::Phase::Pending:
            pending.erase(node);
            Started(node);
            break;
        case Node::Phase::Reading:
        case Node::Phase::Done:
            wake = LeftAhead(node);
            break;
        default:
            break;
        }
        node->phase = Node::Phase::Dropped;
        freed.emplace_back();
        Unlink(node, freed.back());
        return wake;
    }

    void Setup();
    void StartMore(unsigned count);
    void Grow();
    void Run(bool first);
    // A reader thread's body: nothing it throws may leave the thread, which would end the
    // program. Run lets nothing out; should the lock itself fail, the reader leaves counted.
    void Reader(bool first) noexcept {
        try {
            Run(first);
        } catch (...) {
            try {
                const std::lock_guard<std::mutex> held(lock);
                --running;
                ready.notify_all();
            } catch (...) {
            }
        }
    }
    void Read(Node& node, Node* base, Outcome& out, Scratch& scratch, const Wildcard& listed,
              const Wildcard& statusOf);
    int OpenBelow(Node& node, Node* base, unsigned& opens);
    std::string PathOf(const Node& node) const;
};

// The folder's path as the walk spells it, for the test hook alone.
std::string FolderReaders::State::PathOf(const Node& node) const {
    if (!node.parent) {
        return node.name;
    }
    std::string path = PathOf(*node.parent);
    if (node.parent->parent) {
        path += '/';
        path += subPath;
    }
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + node.name;
}

// Opens the folder listed of node: from base's descriptor (held and pinned), or else from the
// path of the folder requested above it, one name at a time, none of them a link. Returns -1
// with errno set when a folder on the way cannot be opened.
int FolderReaders::State::OpenBelow(Node& node, Node* base, unsigned& opens) {
    std::vector<Node*> chain;
    for (Node* n = &node; n != base; n = n->parent.get()) {
        chain.push_back(n);
    }
    std::reverse(chain.begin(), chain.end());
    Fd owned;
    int dir = base != nullptr ? base->fd : -1;
    std::size_t i = 0;
    if (base == nullptr) {
        // The folder requested is the user's: its path may pass through links.
        const std::string& path = chain[0]->name;
        ++opens;
        owned.Reset(
            OpenWaiting([&] { return OpenFolder(path.empty() ? std::string(".") : path); }));
        if (owned.Get() < 0) {
            return -1;
        }
        dir = owned.Get();
        i = 1;
    }
    for (; i < chain.size(); ++i) {
        ++opens;
        Fd next(OpenSubfolder(dir, chain[i]->name));
        if (next.Get() < 0) {
            return -1;
        }
        if (chain[i] != &node && !subPath.empty()) {
            ++opens;
            next.Reset(OpenWaiting([&] { return OpenFolderAt(next.Get(), subPath); }));
            if (next.Get() < 0) {
                return -1;
            }
        }
        owned = std::move(next);
        dir = owned.Get();
    }
    return owned.Release();
}

void FolderReaders::State::Read(Node& node, Node* base, Outcome& out, Scratch& scratch,
                                const Wildcard& listed, const Wildcard& statusOf) {
    const Node* parent = node.parent.get();
    FolderListing& listing = out.listing;
    if (parent != nullptr && parent->pseudo) {
        listing.result = OpenResult::PseudoSystem;
        return;
    }
    if (beforeRead) {
        beforeRead(PathOf(node));
    }
    Fd fd(OpenBelow(node, base, out.opens));
    if (fd.Get() < 0) {
        return;
    }
    if (parent != nullptr && !subPath.empty()) {
        ++out.opens;
        fd.Reset(OpenWaiting([&] { return OpenFolderAt(fd.Get(), subPath); }));
        if (fd.Get() < 0) {
            return;
        }
    }
    struct stat info;
    if (::fstat(fd.Get(), &info) != 0) {
        return;
    }
    // A folder on its parent's file system is on a pseudo file system exactly when the parent
    // is (and then it is never read), so only a mount point costs the question.
    if (parent != nullptr && info.st_dev != parent->device &&
        KindOf(fd.Get()) == FileSystemKind::Pseudo) {
        listing.result = OpenResult::PseudoSystem;
        return;
    }
    listing.id = {info.st_dev, info.st_ino};
    listing.isRoot = IsRootFolder(info);
    std::size_t used = 0;
    listing.result = OpenResult::Opened;
    if (!ReadFolderRecords(fd.Get(), scratch.buffer, scratch.capacity, used)) {
        return; // lists nothing
    }
    // The records are settled in the scratch buffer and copied out once. A walk that looks only
    // at subfolders and at the files whose status is read gets only those: the rest are left
    // out here, on a reader, rather than stepped over on the walk's thread.
    char* const records = scratch.buffer.get();
    const bool statuses = status != Settings::Status::None;
    std::size_t kept = 0; // the bytes of the records kept, moved down to the start
    std::size_t ordinal = 0;
    for (std::size_t pos = 0; pos < used;) {
        const std::size_t at = pos;
        std::string_view entry;
        unsigned char type = 0;
        if (!NextRecord(records, used, pos, entry, type)) {
            break;
        }
        type = SettleType(fd.Get(), entry.data(), type);
        SetRecordType(records + at, type);
        const bool folder = type == DT_DIR || type == kTypeLinkToFolder;
        bool keep = !onlyWalked;
        if (!folder) {
            if (statuses && listed.Matches(entry) &&
                (status == Settings::Status::All || statusOf.Matches(entry))) {
                if (listing.statuses.empty()) {
                    listing.statuses.resize(used / kSmallestRecord + 1);
                }
                listing.statuses[ordinal] = StatusAt(fd.Get(), entry.data());
                keep = true;
            }
        } else if (subfolders && type == DT_DIR && entry.front() != '.' && listed.Matches(entry)) {
            auto child = std::make_shared<Node>();
            child->name.assign(entry);
            child->pos = static_cast<std::uint32_t>(kept + (pos - at));
            out.children.push_back(std::move(child));
            keep = true;
        }
        if (keep) {
            if (kept != at) {
                std::memmove(records + kept, records + at, pos - at);
            }
            kept += pos - at;
            ++ordinal;
        }
    }
    if (!listing.statuses.empty()) {
        listing.statuses.resize(ordinal);
    }
    listing.records.reset(new char[kept]);
    std::memcpy(listing.records.get(), records, kept);
    listing.used = kept;
    if (!out.children.empty()) {
        // A walk started inside one (/proc, /sys) lists that folder but enters nothing below.
        node.pseudo = parent == nullptr && KindOf(fd.Get()) == FileSystemKind::Pseudo;
        out.fd = std::move(fd);
    }
    node.device = info.st_dev;
}

void FolderReaders::State::StartMore(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        {
            const std::lock_guard<std::mutex> held(lock);
            if (stop) {
                return;
            }
            ++running;
            ++readers;
        }
        try {
            // The threads share the state, so one held up in the kernel can outlive the pool.
            std::thread([state = shared_from_this()] { state->Reader(false); }).detach();
        } catch (...) {
            // Fewer threads than wanted: the search runs on those it has.
            const std::lock_guard<std::mutex> held(lock);
            --running;
            --readers;
            return;
        }
    }
}

// On the first reader, before it reads: what only the file system can tell, so that the walk's
// thread never asks it.
void FolderReaders::State::Setup() {
    // A reserve of descriptors stays free for the window's toolkit, which cannot do without
    // them; each reader needs two at a time at most, the rest may hold folders open.
    struct rlimit limit {};
    long free = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        free = static_cast<long>(limit.rlim_cur) - OpenDescriptors();
    }
    const long reserve = std::min<long>(16, free / 2);
    const long usable = std::max<long>(1, free - reserve);
    unsigned wanted = readersWanted;
    if (wanted == 0) {
        const int probe = OpenFolder(near.empty() ? std::string(".") : near);
        const bool network = probe >= 0 && KindOf(probe) == FileSystemKind::Network;
        if (probe >= 0) {
            ::close(probe);
        }
        wanted = network ? kNetworkReaders : std::min(kMostLocalReaders, UsableCores() + 1);
    }
    const auto count = static_cast<unsigned>(std::clamp<long>(usable / 2, 1, wanted));
    {
        const std::lock_guard<std::mutex> held(lock);
        this->usable = usable;
        keepLimit = std::clamp<long>(usable - 2 * static_cast<long>(count), 0, kMostKept);
        mayGrow = readersWanted == 0 && count < kMostWaitingReaders;
        sampling = mayGrow;
    }
    StartMore(count - 1);
}

// Once, when reads are seen waiting: as many readers more as the descriptors allow, without
// taking back a descriptor held.
void FolderReaders::State::Grow() {
    unsigned extra = 0;
    {
        const std::lock_guard<std::mutex> held(lock);
        if (stop || !mayGrow) {
            return;
        }
        mayGrow = false;
        const long free = usable - kept - 2 * static_cast<long>(readers);
        const long room = static_cast<long>(kMostWaitingReaders) - static_cast<long>(readers);
        extra = static_cast<unsigned>(std::max<long>(0, std::min(free / 2, room)));
        keepLimit = std::clamp<long>(usable - 2 * static_cast<long>(readers + extra), 0, kMostKept);
    }
    StartMore(extra);
}

void FolderReaders::State::Run(bool first) {
    std::optional<Wildcard> listed;
    std::optional<Wildcard> statusOf;
    Scratch scratch;
    if (first) {
        try {
            Setup();
        } catch (...) {
            // Reading goes on with this reader alone; nothing it needs failed.
        }
    }
    unsigned reads = 0;
    bool grow = false;
    // The folder this reader reads next, kept alive while it does, and the nearest folder above
    // it with its descriptor held, pinned while it is opened from. Started under the lock.
    Node* node = nullptr;
    std::shared_ptr<Node> current;
    Node* base = nullptr;
    const auto start = [&](Node* next) {
        node = next;
        pending.erase(node);
        node->phase = Node::Phase::Reading;
        ++aheadFolders;
        if (OverBound()) {
            full = true;
        }
        current = node->self;
        base = node->parent.get();
        while (base != nullptr && base->fd < 0) {
            base = base->parent.get();
        }
        if (base != nullptr) {
            ++base->pins;
        }
        Started(node); // after the pin: the parent's descriptor stays for this open
    };
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
        if (node == nullptr) {
            Node* next = nullptr;
            ++idle;
            work.wait(held, [&] { return stop || (next = NextToStart()) != nullptr; });
            --idle;
            if (stop) {
                break;
            }
            start(next);
            held.unlock();
        }

        Outcome out;
        // The subfolders by where their records end, for the walk once it takes this folder.
        std::vector<std::pair<std::uint32_t, std::weak_ptr<Node>>> children;
        try {
            if (!listed) {
                // One copy of each pattern a thread: a long pattern's matcher keeps scratch.
                listed.emplace(pattern);
                statusOf.emplace(statusPattern);
            }
            // Not a reader's first reads, slowed by its start.
            const bool sample =
                ++reads % kSampleEvery == 0 && sampling.load(std::memory_order_relaxed);
            const long switches = sample ? VoluntarySwitches() : 0;
            const auto started =
                sample ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
            Read(*node, base, out, scratch, *listed, *statusOf);
            // A warm folder is read in tens of microseconds, even when a lock made it wait.
            if (sample && VoluntarySwitches() > switches &&
                std::chrono::steady_clock::now() - started > kWaitedRead &&
                waitedReads.fetch_add(1, std::memory_order_relaxed) + 1 == kWaitedToGrow) {
                sampling = false;
                grow = true;
            }
            children.reserve(out.children.size());
            std::uint64_t provisional = 0;
            for (const std::shared_ptr<Node>& child : out.children) {
                child->parent = current;
                child->label = ++provisional; // in the order of the labels they get
                out.childrenPending.insert(child.get());
                children.emplace_back(child->pos, child);
            }
        } catch (...) {
            out.failure = std::current_exception();
            out.childrenPending.clear();
            out.children.clear();
            children.clear();
            out.fd.Reset();
        }
        const std::size_t bytes =
            out.listing.used + out.listing.statuses.size() * sizeof(FileStatus);

        LockSoon(held);
        if (base != nullptr) {
            --base->pins;
            MaybeClose(base);
        }
        opens += out.opens;
        if (stop || node->phase == Node::Phase::Dropped) {
            // Passed by meanwhile: dropped with its subfolders, freed without the lock.
            node = nullptr;
            held.unlock();
            out = Outcome();
            children.clear();
            current.reset();
            held.lock();
            continue;
        }
        // Nothing below allocates: the subfolders were made before the lock was taken and are
        // only linked in.
        node->phase = Node::Phase::Done;
        node->listing = std::move(out.listing);
        node->failure = out.failure;
        node->children = std::move(children);
        node->bytes = bytes;
        aheadBytes += bytes;
        if (OverBound()) {
            full = true;
        }
        LinkAfter(node, out.children);
        pending.merge(out.childrenPending);
        node->unstarted = out.children.size();
        if (!out.children.empty() && kept < keepLimit) {
            node->fd = out.fd.Release();
            ++kept;
        }
        // Wake-ups cost more than reading a small folder: the walk only when it may go on, and
        // as many idle readers as there are new folders besides the one this reader goes on
        // with, which it starts in the same hold of the lock.
        const bool awaitedNow = awaited != nullptr && WalkMayGoOn();
        Node* const next = NextToStart();
        std::size_t fresh = out.children.size();
        if (next != nullptr) {
            start(next);
            fresh -= std::min<std::size_t>(fresh, 1);
        } else {
            node = nullptr;
        }
        const std::size_t wake = std::min<std::size_t>(fresh, idle);
        held.unlock();
        if (awaitedNow) {
            ready.notify_one();
        }
        for (std::size_t i = 0; i < wake; ++i) {
            work.notify_one();
        }
        out = Outcome();
        if (node == nullptr) {
            current.reset();
        }
        if (grow) {
            grow = false;
            Grow();
        }
        if (node == nullptr) {
            LockSoon(held);
        }
    }
    --running;
    ready.notify_all();
}

FolderReaders::FolderReaders(const Settings& settings) : m_state(std::make_shared<State>()) {
    State& state = *m_state;
    state.pattern = settings.pattern;
    state.subPath = settings.subPath;
    state.status = settings.status;
    state.statusPattern = settings.statusPattern;
    state.onlyWalked = settings.onlyWalked;
    state.subfolders = settings.subfolders;
    state.near = settings.near;
    FolderReaders::Tuning tuning;
    {
        const std::lock_guard<std::mutex> held(g_beforeReadLock);
        state.beforeRead = g_beforeRead;
        tuning = g_tuning;
    }
    state.readersWanted =
        std::min(settings.readers != 0 ? settings.readers : tuning.readers, kMostReaders);
    if (state.readersWanted == 0) {
        // A knob for the benches, which compare counts in one run; anything but a whole number
        // from 1 to the most readers is ignored.
        state.readersWanted = ParseReaders(std::getenv("VESPRA_READERS"));
    }
    const std::size_t folders =
        settings.readAheadFolders != 0 ? settings.readAheadFolders : tuning.readAheadFolders;
    const std::size_t bytes =
        settings.readAheadBytes != 0 ? settings.readAheadBytes : tuning.readAheadBytes;
    if (folders != 0) {
        state.limitFolders = std::max<std::size_t>(2, folders);
    }
    if (bytes != 0) {
        state.limitBytes = std::max<std::size_t>(2, bytes);
    }
    state.running = 1;
    try {
        std::thread([state = m_state] { state->Reader(true); }).detach();
    } catch (const std::system_error&) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "no reader thread could be started");
    }
}

FolderReaders::~FolderReaders() {
    State& state = *m_state;
    std::vector<std::shared_ptr<Node>> freed;
    std::unique_lock<std::mutex> held(state.lock);
    state.stop = true;
    state.pending.clear();
    state.work.notify_all();
    // The idle readers leave at once; a reader still inside a system call is not waited for
    // longer than a moment, and drops what it read.
    state.ready.wait_for(held, std::chrono::milliseconds(100), [&] { return state.running == 0; });
    for (std::shared_ptr<Node>& node : state.batch) {
        freed.push_back(std::move(node));
    }
    state.batch.clear();
    while (state.head.next != &state.tail) {
        Node* node = state.head.next;
        node->phase = Node::Phase::Dropped;
        freed.emplace_back();
        state.Unlink(node, freed.back());
    }
    held.unlock();
    // Each node's descriptor closes with it; a reader still reading holds its own node.
}

FolderReaders::Folder FolderReaders::Request(std::string path) {
    State& state = *m_state;
    std::vector<std::shared_ptr<Node>> node{std::make_shared<Node>()};
    node[0]->name = std::move(path);
    const std::lock_guard<std::mutex> held(state.lock);
    state.LinkAfter(state.tail.prev, node);
    try {
        state.pending.insert(node[0].get());
    } catch (...) {
        std::shared_ptr<Node> self;
        state.Unlink(node[0].get(), self);
        throw;
    }
    state.work.notify_one();
    return Folder(node[0]);
}

FolderReaders::Folder FolderReaders::Subfolder(const Folder& taken, std::size_t pos) {
    if (!taken) {
        throw std::logic_error("FolderReaders::Subfolder: no folder");
    }
    // No lock: a folder's subfolders are known before it is read, and it is taken after that.
    const Node& parent = *taken.m_node;
    if (parent.phase != Node::Phase::Taken || parent.batched) {
        throw std::logic_error("FolderReaders::Subfolder: a folder not taken");
    }
    const auto& children = parent.children;
    const auto it =
        std::lower_bound(children.begin(), children.end(), pos,
                         [](const auto& entry, std::size_t p) { return entry.first < p; });
    std::shared_ptr<Node> child;
    if (it != children.end() && it->first == pos) {
        child = it->second.lock();
    }
    if (!child || child->phase == Node::Phase::Dropped ||
        (child->phase == Node::Phase::Taken && !child->batched)) {
        throw std::logic_error("FolderReaders::Subfolder: no subfolder there, or passed by");
    }
    return Folder(std::move(child));
}

namespace {

FolderListing HandOut(FolderReaders::Node& node) {
    FolderListing listing = std::move(node.listing);
    const std::exception_ptr failure = node.failure;
    node.failure = nullptr;
    if (failure) {
        std::rethrow_exception(failure);
    }
    return listing;
}

} // namespace

FolderListing FolderReaders::Take(const Folder& folder, const std::function<void()>& waiting) {
    if (!folder) {
        throw std::logic_error("FolderReaders::Take: no folder");
    }
    State& state = *m_state;
    Node* node = folder.m_node.get();
    // Taken with the folders before it: the ones before it in the batch were passed by.
    if (node->batched) {
        while (state.batch.front().get() != node) {
            state.batch.front()->batched = false;
            state.batch.front()->phase = Node::Phase::Dropped;
            state.batch.pop_front();
        }
        node->batched = false;
        const std::shared_ptr<Node> held = std::move(state.batch.front());
        state.batch.pop_front();
        return HandOut(*node);
    }
    // Freed after the lock is let go.
    std::vector<std::shared_ptr<Node>> freed;
    // Under the lock: a reader that links a folder's subfolders in just before this one sets its
    // prev, and a reader that reads it sets its phase.
    std::unique_lock<std::mutex> held(state.lock, std::defer_lock);
    LockSoon(held);
    if (node->phase == Node::Phase::Taken || node->phase == Node::Phase::Dropped ||
        node->prev == nullptr) {
        throw std::logic_error("FolderReaders::Take: a folder passed by or taken already");
    }
    // Everything taken before lies before it: passed by.
    for (const std::shared_ptr<Node>& passed : state.batch) {
        passed->batched = false;
        passed->phase = Node::Phase::Dropped;
    }
    freed.assign(std::make_move_iterator(state.batch.begin()),
                 std::make_move_iterator(state.batch.end()));
    state.batch.clear();
    // What lies before it was passed by: dropped, with all read below it.
    bool wake = false;
    while (state.head.next != node) {
        wake = state.DropFront(freed) || wake;
    }
    state.awaited = node;
    if (wake || state.full) {
        state.work.notify_all(); // may have been held back by the read-ahead's bound
    } else if (node->phase == Node::Phase::Pending) {
        state.work.notify_one();
    }
    const auto stopWaiting = [&] { state.awaited = nullptr; };
    while (node->phase != Node::Phase::Done || !state.WalkMayGoOn()) {
        if (state.running == 0) {
            stopWaiting();
            throw std::logic_error("FolderReaders::Take: no reader left");
        }
        const auto sliceEnd = std::chrono::steady_clock::now() + kWaitSlice;
        const bool goOn =
            state.ready.wait_until(held, sliceEnd, [&] { return state.WalkMayGoOn(); });
        if (std::chrono::steady_clock::now() >= sliceEnd) {
            ++state.slicesWaitedOut;
        }
        if (goOn) {
            break;
        }
        if (node->phase == Node::Phase::Done) {
            break; // read a while ago: the walk does not wait for more
        }
        if (waiting) {
            held.unlock();
            try {
                waiting();
            } catch (...) {
                held.lock();
                stopWaiting();
                throw;
            }
            held.lock();
        }
    }
    stopWaiting();
    wake = state.LeftAhead(node);
    node->phase = Node::Phase::Taken;
    freed.emplace_back();
    state.Unlink(node, freed.back());
    // The read folders right after it go with it: a walk faster than its readers takes the lock
    // once for many folders instead of once for each.
    std::size_t bytes = 0;
    while (state.batch.size() < kBatch && bytes < state.limitBytes / 8) {
        Node* next = state.head.next;
        if (next == &state.tail || next->phase != Node::Phase::Done) {
            break;
        }
        bytes += next->bytes;
        wake = state.LeftAhead(next) || wake;
        next->phase = Node::Phase::Taken;
        next->batched = true;
        state.batch.emplace_back();
        state.Unlink(next, state.batch.back());
    }
    held.unlock();
    if (wake) {
        state.work.notify_all();
    }
    freed.clear();
    return HandOut(*node);
}

FolderReaders::Counts FolderReaders::Counted() const {
    const std::lock_guard<std::mutex> held(m_state->lock);
    return {m_state->opens, m_state->slicesWaitedOut};
}

unsigned FolderReaders::Readers() const {
    const std::lock_guard<std::mutex> held(m_state->lock);
    return m_state->running;
}

void FolderReaders::SetTuning(const Tuning& tuning) {
    const std::lock_guard<std::mutex> held(g_beforeReadLock);
    g_tuning = tuning;
}

void FolderReaders::SetBeforeRead(std::function<void(std::string_view path)> hook) {
    const std::lock_guard<std::mutex> held(g_beforeReadLock);
    g_beforeRead = std::move(hook);
}

} // namespace platform
