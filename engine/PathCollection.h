#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// An ordered, append-only list of paths, numbered from 1. The paths lie back to back in blocks
// that never move once written, so a million of them cost little more than their bytes, and a
// collection that grows to hundreds of megabytes (the folders of a deep tree, each named by its
// whole path) is never copied on the way.
class PathCollection {
public:
    void Add(std::string_view path) {
        if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < path.size()) {
            // Blocks grow with the collection, from a page up to a megabyte.
            const std::size_t size = std::clamp<std::size_t>(m_bytes, 4096, 1 << 20);
            m_blocks.emplace_back();
            m_blocks.back().reserve(std::max(size, path.size()));
        }
        std::string& block = m_blocks.back();
        block.append(path);
        m_bytes += path.size();
        m_items.push_back({static_cast<std::uint32_t>(m_blocks.size() - 1),
                           static_cast<std::uint32_t>(block.size())});
    }
    std::size_t Count() const { return m_items.size(); }
    // 1-based, as the callers count; the view stays valid as long as the collection. An index
    // outside 1..Count() throws std::out_of_range.
    std::string_view Item(std::size_t index) const {
        if (index < 1 || index > m_items.size()) {
            throw std::out_of_range("PathCollection::Item: index " + std::to_string(index) +
                                    " outside 1.." + std::to_string(m_items.size()));
        }
        const Entry& item = m_items[index - 1];
        const std::size_t begin =
            index > 1 && m_items[index - 2].block == item.block ? m_items[index - 2].end : 0;
        return std::string_view(m_blocks[item.block]).substr(begin, item.end - begin);
    }

private:
    struct Entry {
        std::uint32_t block;
        std::uint32_t end; // where the path ends in its block
    };
    std::vector<std::string> m_blocks;
    std::vector<Entry> m_items;
    std::size_t m_bytes = 0;
};
