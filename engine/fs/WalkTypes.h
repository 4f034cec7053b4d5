#pragma once

#include "engine/fs/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

// What the folder searches of one walk share.
namespace platform {

// The folders one walk has read, so that one reached a second time is not read again.
class FolderSet {
public:
    // False when the folder was in the set already.
    bool Insert(FolderId id) {
        if (id == FolderId{}) {
            // The one identity that marks a free slot is kept beside.
            return !std::exchange(m_haveEmpty, true);
        }
        // Open addressing, at most half full: a walk inserts every folder it enters, and
        // allocating a node for each cost the walk more than the rest of its bookkeeping.
        if ((m_count + 1) * 2 > m_slots.size()) {
            Grow();
        }
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = SlotOf(id) & mask;; i = (i + 1) & mask) {
            if (m_slots[i] == id) {
                return false;
            }
            if (m_slots[i] == FolderId{}) {
                m_slots[i] = id;
                ++m_count;
                return true;
            }
        }
    }

private:
    static std::size_t SlotOf(const FolderId& id) {
        const std::uint64_t key = (static_cast<std::uint64_t>(id.inode) * 0x9E3779B97F4A7C15ull) ^
                                  static_cast<std::uint64_t>(id.device);
        return static_cast<std::size_t>((key * 0xBF58476D1CE4E5B9ull) >> 17);
    }
    void Grow() {
        std::vector<FolderId> grown(m_slots.empty() ? 64 : m_slots.size() * 2);
        const std::size_t mask = grown.size() - 1;
        for (const FolderId& id : m_slots) {
            if (id == FolderId{}) {
                continue;
            }
            std::size_t i = SlotOf(id) & mask;
            while (grown[i] != FolderId{}) {
                i = (i + 1) & mask;
            }
            grown[i] = id;
        }
        m_slots.swap(grown);
    }
    std::vector<FolderId> m_slots; // a free slot holds FolderId{}
    std::size_t m_count = 0;
    bool m_haveEmpty = false;
};

// Called with the folder being read, every so many entries read or looked at, matched or not:
// lets a window keep painting while one huge folder is listed.
using ScanHook = std::function<void(std::string_view folder)>;
inline constexpr std::size_t kEntriesPerScanHook = 1024;

// What the searches of one walk share; every part is optional.
struct SearchOptions {
    FolderSet* entered = nullptr;       // a folder already in it is not read again
    const ScanHook* progress = nullptr; // must outlive the search
};

} // namespace platform
