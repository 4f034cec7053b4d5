#include "engine/platform/FolderReaders.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// On a local disk one reader a core and one more, which waits for the disk while the others
// run: measured fastest warm and cold alike. A network file system answers each request after
// a round trip, so more of them wait at once.
constexpr unsigned kMostLocalReaders = 24;
constexpr unsigned kNetworkReaders = 32;
// Folders read but not taken yet: enough to keep every reader busy while the walk works on the
// files of one folder, few enough that reading ahead costs little memory.
constexpr std::size_t kReadAhead = 1024;
// Once that many wait, the readers rest until the walk has taken this many of them: a reader
// woken for each folder taken would cost a wake-up per folder.
constexpr std::size_t kResumeBelow = kReadAhead / 2;
constexpr auto kWaitSlice = std::chrono::milliseconds(10);
// Read folders the walk takes at once, in one hold of the lock.
constexpr std::size_t kBatch = 256;
// Read folders ahead that let a waiting walk go on (see WalkMayGoOn).
constexpr std::size_t kWakeWalk = 64;
// How long a reader waits for descriptors to come free before the search is given up.
constexpr auto kDescriptorPatience = std::chrono::seconds(2);
constexpr auto kDescriptorRetry = std::chrono::milliseconds(5);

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

std::mutex g_beforeReadLock;
std::function<void(std::string_view)> g_beforeRead;

bool OutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

} // namespace

// A folder read whose subfolders are still to be read: they open relative to its descriptor
// while it is held, else by its path.
struct FolderHandle {
    std::string path; // with its separator
    int fd = -1;
    dev_t device = 0;
    bool pseudo = false; // on a pseudo file system: its subfolders are not entered
    std::atomic<long>* kept = nullptr;
    ~FolderHandle() {
        if (fd >= 0) {
            ::close(fd);
            kept->fetch_sub(1);
        }
    }
};

namespace {

// A reader's buffer for the records of the folder it reads, kept from folder to folder.
struct Scratch {
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
};

} // namespace

struct FolderReaders::State {
    struct Slot {
        enum class Phase { Pending, Reading, Done } phase = Phase::Pending;
        std::shared_ptr<FolderHandle> parent; // null: requested by path
        std::string name;                     // in the parent, or the whole path
        FolderListing listing;
        std::exception_ptr failure;
    };

    // Fixed once the readers start.
    std::string pattern;
    std::string subPath;
    Settings::Status status = Settings::Status::All;
    std::string statusPattern;
    bool subfolders = true;
    std::function<void(std::string_view)> beforeRead;
    long keepLimit = 0; // descriptors the readers may hold for subfolders to open relative to
    unsigned readers = 1;

    std::mutex lock;
    std::condition_variable work;  // a folder to read, or the end
    std::condition_variable ready; // a folder read, or a reader gone
    struct ByPlace {
        bool operator()(const Place* a, const Place* b) const { return *a < *b; }
    };
    std::map<Place, Slot> slots;             // requested and not taken, in the walk's order
    std::set<const Place*, ByPlace> pending; // of those, the ones no reader has started
    std::size_t ahead = 0;                   // slots reading or read
    bool full = false; // ahead reached kReadAhead and has not come down enough since
    const Place* awaited = nullptr;
    Slot* awaitedSlot = nullptr;
    // Read folders the walk has taken but not reached yet: its thread's alone.
    std::deque<std::map<Place, Slot>::node_type> batch;
    Place lastTaken;
    bool anyTaken = false;
    bool stop = false;
    unsigned running = 0;
    unsigned idle = 0; // readers waiting for a folder to read
    std::atomic<long> kept{0};

    // Whether a reader may start the earliest pending folder.
    bool CanStart() const {
        if (pending.empty()) {
            return false;
        }
        return !full || (awaited != nullptr && **pending.begin() == *awaited);
    }

    // Whether the walk waiting for a folder goes on: once it is read, and either the readers are
    // far enough ahead or what is left to start would not keep them all busy (a narrow tree, a
    // chain of folders, gives them no more to do). So a walk faster than its readers, as on few
    // cores, is not woken for every folder, and one that only the next folder can feed never waits
    // longer than that folder.
    bool WalkMayGoOn() const {
        return awaitedSlot->phase == Slot::Phase::Done &&
               (ahead >= kWakeWalk || pending.size() <= idle + 1);
    }

    // One read folder less ahead; true when the readers may start again.
    bool TakenOne() {
        --ahead;
        if (full && ahead < kResumeBelow) {
            full = false;
            return true;
        }
        return false;
    }

    void Run();
    void Read(const Place& place, const std::shared_ptr<FolderHandle>& parent,
              const std::string& name, FolderListing& listing, std::vector<Place>& children,
              std::vector<std::string>& childNames, std::shared_ptr<FolderHandle>& handle,
              Scratch& scratch, const Wildcard& listed, const Wildcard& statusOf);
};

namespace {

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

} // namespace

void FolderReaders::State::Read(const Place& place, const std::shared_ptr<FolderHandle>& parent,
                                const std::string& name, FolderListing& listing,
                                std::vector<Place>& children, std::vector<std::string>& childNames,
                                std::shared_ptr<FolderHandle>& handle, Scratch& scratch,
                                const Wildcard& listed, const Wildcard& statusOf) {
    if (parent && parent->pseudo) {
        listing.result = OpenResult::PseudoSystem;
        return;
    }
    std::string path = parent ? parent->path + name : name;
    if (beforeRead) {
        beforeRead(path);
    }
    int fd = -1;
    if (parent && parent->fd >= 0) {
        // No link is followed: a walk never leaves its tree through one.
        fd = OpenWaiting([&] {
            return ::openat(parent->fd, name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        });
    } else {
        fd = OpenWaiting([&] { return OpenFolder(path.empty() ? std::string(".") : path); });
    }
    if (fd < 0) {
        return;
    }
    if (parent) {
        path += '/';
        if (!subPath.empty()) {
            const int inner = OpenWaiting([&] { return OpenFolderAt(fd, subPath); });
            ::close(fd);
            if (inner < 0) {
                return;
            }
            fd = inner;
            path += subPath;
        }
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return;
    }
    // A folder on its parent's file system is on a pseudo file system exactly when the parent
    // is (and then it is never read), so only a mount point costs the question.
    if (parent && info.st_dev != parent->device && KindOf(fd) == FileSystemKind::Pseudo) {
        ::close(fd);
        listing.result = OpenResult::PseudoSystem;
        return;
    }
    listing.id = {info.st_dev, info.st_ino};
    listing.isRoot = IsRootFolder(info);
    std::size_t used = 0;
    if (!ReadFolderRecords(fd, scratch.buffer, scratch.capacity, used)) {
        ::close(fd);
        listing.result = OpenResult::Opened; // lists nothing
        return;
    }
    listing.result = OpenResult::Opened;
    listing.records.reset(new char[used]);
    std::memcpy(listing.records.get(), scratch.buffer.get(), used);
    listing.used = used;

    const bool statuses = status != Settings::Status::None;
    std::size_t ordinal = 0;
    for (std::size_t pos = 0; pos < used; ++ordinal) {
        const std::size_t at = pos;
        std::string_view entry;
        unsigned char type = 0;
        if (!NextRecord(listing.records.get(), used, pos, entry, type)) {
            break;
        }
        type = SettleType(fd, entry.data(), type);
        SetRecordType(listing.records.get() + at, type);
        const bool folder = type == DT_DIR || type == kTypeLinkToFolder;
        if (!folder) {
            if (statuses && listed.Matches(entry) &&
                (status == Settings::Status::All || statusOf.Matches(entry))) {
                if (listing.statuses.empty()) {
                    listing.statuses.resize(used / kSmallestRecord + 1);
                }
                listing.statuses[ordinal] = StatusAt(fd, entry.data());
            }
        } else if (subfolders && type == DT_DIR && entry.front() != '.' && listed.Matches(entry)) {
            Place child = place;
            child.push_back(static_cast<std::uint32_t>(pos));
            children.push_back(std::move(child));
            childNames.emplace_back(entry);
        }
    }
    if (!children.empty()) {
        handle = std::make_shared<FolderHandle>();
        handle->path = std::move(path);
        if (handle->path.empty() || handle->path.back() != '/') {
            handle->path += '/';
        }
        handle->device = info.st_dev;
        // A walk started inside one (/proc, /sys) lists that folder but enters nothing below.
        handle->pseudo = !parent && KindOf(fd) == FileSystemKind::Pseudo;
        handle->kept = &kept;
        if (kept.fetch_add(1) < keepLimit) {
            handle->fd = fd;
            return;
        }
        kept.fetch_sub(1);
    }
    ::close(fd);
}

void FolderReaders::State::Run() {
    // One copy of each pattern a thread: a long pattern's matcher keeps scratch.
    const Wildcard listed(pattern);
    const Wildcard statusOf(statusPattern);
    Scratch scratch;
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
        ++idle;
        work.wait(held, [&] { return stop || CanStart(); });
        --idle;
        if (stop) {
            break;
        }
        // The slot's node stays where it is until the walk takes it: its place can be pointed
        // at while the lock is not held.
        const Place& place = **pending.begin();
        pending.erase(pending.begin());
        Slot& slot = slots.find(place)->second;
        slot.phase = Slot::Phase::Reading;
        const std::shared_ptr<FolderHandle> parent = std::move(slot.parent);
        const std::string name = std::move(slot.name);
        Place at = place;
        if (++ahead >= kReadAhead) {
            full = true;
        }
        held.unlock();

        FolderListing listing;
        std::vector<Place> children;
        std::vector<std::string> childNames;
        std::shared_ptr<FolderHandle> handle;
        std::exception_ptr failure;
        try {
            Read(at, parent, name, listing, children, childNames, handle, scratch, listed,
                 statusOf);
        } catch (...) {
            failure = std::current_exception();
            children.clear();
        }
        // The subfolders' slots are made before the lock is taken and then only linked in, and
        // whatever is freed is freed after it is given back: every reader takes the lock for
        // every folder, and the walk waits for it.
        std::map<Place, Slot> newSlots;
        for (std::size_t i = 0; i < children.size(); ++i) {
            Slot& child = newSlots[std::move(children[i])];
            child.parent = handle;
            child.name = std::move(childNames[i]);
        }
        std::vector<const Place*> newPending;
        newPending.reserve(newSlots.size());
        for (const auto& [childPlace, child] : newSlots) {
            newPending.push_back(&childPlace);
        }

        held.lock();
        // The walk may have passed this folder by meanwhile: then it is dropped with its
        // subfolders.
        const auto it = slots.find(at);
        if (it == slots.end()) {
            held.unlock();
            newSlots.clear();
            held.lock();
            continue;
        }
        it->second.phase = Slot::Phase::Done;
        it->second.listing = std::move(listing);
        it->second.failure = failure;
        slots.merge(newSlots);
        pending.insert(newPending.begin(), newPending.end());
        // Wake-ups cost more than reading a small folder: the walk only when it may go on, and
        // as many idle readers as there are new folders.
        const bool awaitedNow = awaitedSlot != nullptr && WalkMayGoOn();
        const std::size_t wake = std::min<std::size_t>(newPending.size(), idle);
        held.unlock();
        if (awaitedNow) {
            ready.notify_one();
        }
        for (std::size_t i = 0; i < wake; ++i) {
            work.notify_one();
        }
        held.lock();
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
    state.subfolders = settings.subfolders;
    {
        const std::lock_guard<std::mutex> held(g_beforeReadLock);
        state.beforeRead = g_beforeRead;
    }

    // A reserve of descriptors stays free for the window's toolkit, which cannot do without
    // them; each reader needs two at a time at most, the rest may hold folders open.
    struct rlimit limit {};
    long free = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        free = static_cast<long>(limit.rlim_cur) - OpenDescriptors();
    }
    const long reserve = std::min<long>(16, free / 2);
    const long usable = std::max<long>(1, free - reserve);
    const int probe = OpenFolder(std::string(settings.near.empty() ? "." : settings.near));
    const bool network = probe >= 0 && KindOf(probe) == FileSystemKind::Network;
    if (probe >= 0) {
        ::close(probe);
    }
    unsigned wanted = network ? kNetworkReaders : std::min(kMostLocalReaders, UsableCores() + 1);
    // A knob for the bench, which compares counts in one run.
    if (const char* count = std::getenv("VESPRA_READERS")) {
        wanted = std::max(1, std::atoi(count));
    }
    state.readers = static_cast<unsigned>(std::clamp<long>(usable / 2, 1, wanted));
    state.keepLimit = std::max<long>(0, usable - 2 * static_cast<long>(state.readers));

    state.running = state.readers;
    for (unsigned i = 0; i < state.readers; ++i) {
        // The threads share the state, so one held up in the kernel can outlive the pool.
        std::thread([state = m_state] { state->Run(); }).detach();
    }
}

FolderReaders::~FolderReaders() {
    std::unique_lock<std::mutex> held(m_state->lock);
    m_state->stop = true;
    m_state->pending.clear();
    m_state->work.notify_all();
    // The idle readers leave at once; a reader still inside a system call is not waited for
    // longer than a moment, and drops what it read.
    m_state->ready.wait_for(held, std::chrono::milliseconds(100),
                            [&] { return m_state->running == 0; });
    m_state->slots.clear();
    m_state->batch.clear();
}

void FolderReaders::Request(const Place& place, std::string path) {
    const std::lock_guard<std::mutex> held(m_state->lock);
    const auto [it, added] = m_state->slots.try_emplace(place);
    it->second.name = std::move(path);
    m_state->pending.insert(&it->first);
    m_state->work.notify_one();
}

FolderListing FolderReaders::Take(const Place& place, const std::function<void()>& waiting) {
    State& state = *m_state;
    if (state.anyTaken && place <= state.lastTaken) {
        throw std::logic_error("FolderReaders::Take: places must be taken in the walk's order");
    }
    state.lastTaken = place;
    state.anyTaken = true;
    // Folders taken in a batch before: what lies before the place was passed by.
    while (!state.batch.empty() && state.batch.front().key() < place) {
        state.batch.pop_front();
    }
    if (state.batch.empty()) {
        TakeBatch(place, waiting);
    } else if (state.batch.front().key() != place) {
        // Between two folders taken together no folder can be unknown.
        throw std::logic_error("FolderReaders::Take: a folder nothing asked for");
    }
    State::Slot& slot = state.batch.front().mapped();
    FolderListing listing = std::move(slot.listing);
    const std::exception_ptr failure = slot.failure;
    state.batch.pop_front();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return listing;
}

void FolderReaders::TakeBatch(const Place& place, const std::function<void()>& waiting) {
    State& state = *m_state;
    std::unique_lock<std::mutex> held(state.lock);
    // What lies before the place was passed by: dropped, with all read below it.
    bool wake = false;
    while (!state.slots.empty() && state.slots.begin()->first < place) {
        if (state.slots.begin()->second.phase != State::Slot::Phase::Pending) {
            wake = state.TakenOne() || wake;
        }
        state.pending.erase(&state.slots.begin()->first);
        state.slots.erase(state.slots.begin());
    }
    auto it = state.slots.find(place);
    if (it == state.slots.end()) {
        throw std::logic_error("FolderReaders::Take: a folder nothing asked for");
    }
    State::Slot& slot = it->second;
    state.awaited = &it->first;
    state.awaitedSlot = &slot;
    if (wake || slot.phase == State::Slot::Phase::Pending) {
        state.work.notify_all(); // may have been held back by the reading ahead's limit
    }
    const auto stopWaiting = [&] {
        state.awaited = nullptr;
        state.awaitedSlot = nullptr;
    };
    while (slot.phase != State::Slot::Phase::Done || !state.WalkMayGoOn()) {
        if (state.running == 0) {
            stopWaiting();
            throw std::logic_error("FolderReaders::Take: no reader left");
        }
        if (state.ready.wait_for(held, kWaitSlice, [&] { return state.WalkMayGoOn(); })) {
            break;
        }
        if (slot.phase == State::Slot::Phase::Done) {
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
    // The folder and the read ones right after it go in one hold of the lock. No folder not
    // known yet can lie between two of them: it would lie below one that is read, whose
    // subfolders are all known.
    wake = false;
    while (it != state.slots.end() && it->second.phase == State::Slot::Phase::Done &&
           state.batch.size() < kBatch) {
        const auto next = std::next(it);
        state.batch.push_back(state.slots.extract(it));
        wake = state.TakenOne() || wake;
        it = next;
    }
    held.unlock();
    if (wake) {
        state.work.notify_all();
    }
}

void FolderReaders::SetBeforeRead(std::function<void(std::string_view path)> hook) {
    const std::lock_guard<std::mutex> held(g_beforeReadLock);
    g_beforeRead = std::move(hook);
}

} // namespace platform
