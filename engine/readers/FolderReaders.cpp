/*
 * Joins the walk's thread to a shared reader pool: settings become the pool's configuration, and
 * folders pass between the two as shared nodes. A node is requested by path or found among a taken
 * folder's children, then taken, which moves its listing out to the caller. One take from the pool
 * may bring later folders along; these wait in a batch that is served without going to the pool
 * again. Takes must follow the walk's order, because taking a folder drops the batched ones before
 * it. The process-wide tuning and hook have a lock of their own and are read once, when a pool is
 * configured.
 */
#include "engine/readers/FolderReaders.h"

#include "engine/readers/ReaderPool.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace platform {

using readers::Node;
using readers::Phase;

namespace {

// The most readers a setting may ask for.
constexpr unsigned kMostReaders = 64;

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
        // Checking the limit after each digit keeps the value at 649 or less before it is refused,
        // so a long string of digits cannot overflow. Leading zeros are accepted: "007" gives 7.
        value = value * 10 + static_cast<unsigned>(*p - '0');
        if (value > kMostReaders) {
            return 0;
        }
    }
    return value;
}

// Guards the two globals below, which may be set on one thread while another makes a pool.
std::mutex g_settingsLock;
std::function<void(std::string_view)> g_beforeRead;
FolderReaders::Tuning g_tuning;

readers::ReaderPool::Config ConfigOf(const FolderReaders::Settings& settings) {
    readers::ReaderPool::Config config;
    config.pattern = settings.pattern;
    config.statusPattern = settings.statusPattern;
    config.rules.status = settings.status;
    config.rules.onlyWalked = settings.onlyWalked;
    config.rules.subfolders = settings.subfolders;
    config.rules.subPath = settings.subPath;
    config.near = settings.near;
    FolderReaders::Tuning tuning;
    {
        // Both are copied under one lock, so a later change does not reach this configuration.
        const std::lock_guard<std::mutex> held(g_settingsLock);
        config.beforeRead = g_beforeRead;
        tuning = g_tuning;
    }
    // The pool's own setting wins over the tuning, and the environment is asked only when both are
    // 0. A request for 100 readers becomes 64.
    config.readersWanted =
        std::min(settings.readers != 0 ? settings.readers : tuning.readers, kMostReaders);
    if (config.readersWanted == 0) {
        // A knob for the benches, which compare counts in one run; anything but a whole number
        // from 1 to the most readers is ignored.
        config.readersWanted = ParseReaders(std::getenv("VESPRA_READERS"));
    }
    const std::size_t folders =
        settings.readAheadFolders != 0 ? settings.readAheadFolders : tuning.readAheadFolders;
    const std::size_t bytes =
        settings.readAheadBytes != 0 ? settings.readAheadBytes : tuning.readAheadBytes;
    // Zero means the default, and a bound of 1 is raised to 2; the byte bound follows the same
    // rule.
    config.limitFolders =
        folders != 0 ? std::max<std::size_t>(2, folders) : FolderReaders::kReadAheadFolders;
    config.limitBytes =
        bytes != 0 ? std::max<std::size_t>(2, bytes) : FolderReaders::kReadAheadBytes;
    return config;
}

// Empties the node, so it can be called once for each; the callers' phase checks see to that. A
// stored failure is thrown here, on the walk's thread, and the listing is then discarded.
FolderListing HandOut(Node& node) {
    FolderListing listing = std::move(node.listing);
    const std::exception_ptr failure = std::move(node.failure);
    node.failure = nullptr;
    if (failure) {
        std::rethrow_exception(failure);
    }
    return listing;
}

} // namespace

FolderReaders::FolderReaders(const Settings& settings)
    : m_pool(std::make_shared<readers::ReaderPool>(ConfigOf(settings))) {
    // Launch receives the shared pointer itself, so it has to wait until the pool is fully
    // constructed and owned.
    readers::ReaderPool::Launch(m_pool);
}

FolderReaders::~FolderReaders() {
    m_pool->Stop();
}

FolderReaders::Folder FolderReaders::Request(std::string path) {
    auto node = std::make_shared<Node>();
    node->name = std::move(path);
    m_pool->Request(node);
    return Folder(std::move(node));
}

FolderReaders::Folder FolderReaders::Subfolder(const Folder& taken, std::size_t pos) {
    if (!taken) {
        throw std::logic_error("FolderReaders::Subfolder: no folder");
    }
    // No lock: a folder's subfolders are known before it is read, and it is taken after that.
    const Node& parent = *taken.m_node;
    // A folder still in the batch is refused too: it must be taken before its subfolders can be
    // asked for.
    if (parent.phase != Phase::Taken) {
        throw std::logic_error("FolderReaders::Subfolder: a folder not taken");
    }
    const auto& children = parent.children;
    // The children are sorted by position, and the search gives the first at or after pos, so
    // equality is checked next. With children at 40 and 95, asking for 60 finds 95 and is refused.
    const auto it =
        std::lower_bound(children.begin(), children.end(), pos,
                         [](const auto& entry, std::size_t p) { return entry.first < p; });
    std::shared_ptr<Node> child;
    if (it != children.end() && it->first == pos) {
        // The parent does not keep its children alive, so the node may be gone by now.
        child = it->second.lock();
    }
    if (!child || child->phase == Phase::Dropped || child->phase == Phase::Taken) {
        throw std::logic_error("FolderReaders::Subfolder: no subfolder there, or passed by");
    }
    return Folder(std::move(child));
}

// Taken with the folders before it: the ones before it in the batch were passed by.
FolderListing FolderReaders::TakeBatched(Node* node) {
    // A node in phase Batched is still in the batch, so the loop ends at it. With A, B and C
    // waiting, taking C drops A and B.
    while (m_batch.front().get() != node) {
        m_batch.front()->phase = Phase::Dropped;
        m_batch.pop_front();
    }
    node->phase = Phase::Taken;
    // Keeps the node alive after its place in the batch is gone, until the listing is out.
    const std::shared_ptr<Node> held = std::move(m_batch.front());
    m_batch.pop_front();
    return HandOut(*node);
}

FolderListing FolderReaders::Take(const Folder& folder) {
    if (!folder) {
        throw std::logic_error("FolderReaders::Take: no folder");
    }
    Node* node = folder.m_node.get();
    // Taken, Dropped and Batched are set by this thread alone.
    const Phase phase = node->phase;
    if (phase == Phase::Batched) {
        return TakeBatched(node);
    }
    if (phase == Phase::Taken || phase == Phase::Dropped) {
        throw std::logic_error("FolderReaders::Take: a folder passed by or taken already");
    }
    // Everything taken before lies before it: passed by, and let go of here, without the lock.
    for (const std::shared_ptr<Node>& before : m_batch) {
        before->phase = Phase::Dropped;
    }
    m_batch.clear();
    // The batch goes in empty and may come back with folders that follow this one.
    m_pool->Take(node, m_batch, m_slicesWaitedOut);
    return HandOut(*node);
}

unsigned FolderReaders::Readers() const {
    return m_pool->Running();
}

FolderReaders::Counts FolderReaders::Counted() const {
    // The wait count is a plain member that Take updates, so this too belongs on the walk's
    // thread.
    return {m_pool->Opens(), m_slicesWaitedOut};
}

void FolderReaders::SetTuning(const Tuning& tuning) {
    const std::lock_guard<std::mutex> held(g_settingsLock);
    g_tuning = tuning;
}

void FolderReaders::SetBeforeRead(std::function<void(std::string_view path)> hook) {
    const std::lock_guard<std::mutex> held(g_settingsLock);
    // The replaced hook may be destroyed while the lock is held, so its destructor must not call
    // either setter.
    g_beforeRead = std::move(hook);
}

} // namespace platform
