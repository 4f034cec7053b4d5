#pragma once

#include "base/HashIndex.h"
#include "engine/fs/FileSystem.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

// What the folder searches of one walk share.
namespace platform {

// The folders one walk has read, so that one reached a second time is not read again. A walk
// inserts every folder it enters: the identities sit in one vector, indexed by a hash index of 4
// bytes a slot, with no node allocated for each.
class FolderSet {
public:
    // False when the folder was in the set already.
    bool Insert(FolderId id) {
        const base::HashIndex::Probe probe =
            m_index.Find(HashOf(id), [&](std::uint32_t i) { return m_ids[i] == id; });
        if (probe.id != base::HashIndex::kNone) {
            return false;
        }
        const auto next = static_cast<std::uint32_t>(m_ids.size());
        m_ids.push_back(id);
        m_index.Insert(probe, next, [&](std::uint32_t i) { return HashOf(m_ids[i]); });
        return true;
    }

private:
    static std::uint64_t HashOf(const FolderId& id) {
        return static_cast<std::uint64_t>(id.inode) ^
               std::rotl(static_cast<std::uint64_t>(id.device), 32);
    }
    std::vector<FolderId> m_ids;
    base::HashIndex m_index;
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
