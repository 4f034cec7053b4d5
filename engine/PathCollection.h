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
// whole path) is never copied on the way. The blocks are the collection's own memory, mapped
// from the system and given back to it when they are freed.
class PathCollection {
public:
    PathCollection() = default;
    PathCollection(const PathCollection&) = delete;
    PathCollection& operator=(const PathCollection&) = delete;
    PathCollection(PathCollection&&) noexcept = default;
    PathCollection& operator=(PathCollection&&) noexcept = default;

    void Add(std::string_view path) {
        if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().size < path.size()) {
            // Blocks grow with the collection, from a page up to a megabyte.
            const std::size_t size = std::clamp<std::size_t>(m_bytes, 4096, 1 << 20);
            m_blocks.emplace_back(std::max(size, path.size()));
        }
        Block& block = m_blocks.back();
        std::copy(path.begin(), path.end(), block.data + block.size);
        block.size += path.size();
        m_bytes += path.size();
        if (m_items.size() == m_items.capacity()) {
            DrawPlaces(m_items.capacity()); // the places double
        }
        m_items.push_back({static_cast<std::uint32_t>(m_blocks.size() - 1),
                           static_cast<std::uint32_t>(block.size)});
    }
    std::size_t Count() const { return m_items.size(); }
    // Room for so many more paths' places, when their number is known.
    void Reserve(std::size_t more) {
        DrawPlaces(more);
        m_items.reserve(m_items.size() + more);
    }
    // Bytes held, for measurements.
    std::size_t MemoryBytes() const {
        std::size_t bytes =
            m_items.capacity() * sizeof(Entry) + m_blocks.capacity() * sizeof(Block);
        for (const Block& block : m_blocks) {
            bytes += block.data != nullptr ? block.capacity : 0;
        }
        return bytes;
    }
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
        const Block& block = m_blocks[item.block];
        if (block.data == nullptr) {
            throw std::out_of_range("PathCollection::Item: index " + std::to_string(index) +
                                    " discarded");
        }
        return std::string_view(block.data + begin, item.end - begin);
    }

    // The items before index will not be read again: the blocks holding only them are given
    // back, so a pass that hands a million paths on one by one does not hold them all to its
    // end. Count() stays; such an item must not be asked for any more.
    void DiscardBefore(std::size_t index) {
        if (index < 2 || index > m_items.size() + 1) {
            return;
        }
        const std::uint32_t block = index <= m_items.size()
                                        ? m_items[index - 1].block
                                        : static_cast<std::uint32_t>(m_blocks.size());
        for (; m_discarded < block; ++m_discarded) {
            m_blocks[m_discarded] = Block();
        }
    }

private:
    // Before the places of so many more paths are allocated.
    static void DrawPlaces(std::size_t places);

    // Memory of the collection's own: a large block is mapped and unmapped, so that freeing it
    // lowers the process's size at once instead of staying in the allocator's heap.
    struct Block {
        Block() = default;
        explicit Block(std::size_t bytes);
        ~Block();
        Block(Block&& other) noexcept { *this = std::move(other); }
        Block& operator=(Block&& other) noexcept;
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        void Free();

        char* data = nullptr;
        std::size_t size = 0;
        std::size_t capacity = 0;
        bool mapped = false;
    };
    struct Entry {
        std::uint32_t block;
        std::uint32_t end; // where the path ends in its block
    };
    std::vector<Block> m_blocks;
    std::vector<Entry> m_items;
    std::size_t m_bytes = 0;
    std::uint32_t m_discarded = 0; // the blocks before this one are given back
};
