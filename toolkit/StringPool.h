#pragma once

#include "base/HashIndex.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace toolkit {

// Byte strings under dense ids from 0, repeated ones stored once. Id 0 is the empty string. The
// bytes live in 64 KiB blocks (a string never straddles two), so growing never copies them and a
// million short strings cost little more than their bytes. A pool whose texts hardly ever
// repeat (names, dates) stops looking them up: the lookup would cost more than it saves, and
// equal texts under two ids still compare equal.
class StringPool {
public:
    StringPool();

    std::uint32_t Intern(std::string_view text);
    std::string_view At(std::uint32_t id) const {
        const std::uint32_t pos = m_positions[id];
        const std::uint8_t* p = m_blocks[pos >> kOffsetBits].get() + (pos & kOffsetMask);
        std::size_t length = 0;
        int shift = 0;
        while (*p & 0x80) {
            length |= std::size_t(*p++ & 0x7F) << shift;
            shift += 7;
        }
        length |= std::size_t(*p++) << shift;
        return {reinterpret_cast<const char*>(p), length};
    }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_positions.size()); }
    void Clear();
    std::size_t MemoryBytes() const;
    bool Interning() const { return m_interning; }

private:
    static constexpr int kOffsetBits = 16;
    static constexpr std::uint32_t kBlockSize = 1u << kOffsetBits;
    static constexpr std::uint32_t kOffsetMask = kBlockSize - 1;

    std::uint32_t Store(std::string_view text);

    std::vector<std::unique_ptr<std::uint8_t[]>> m_blocks;
    std::vector<std::uint32_t> m_blockSizes;
    std::uint32_t m_used = kBlockSize;      // bytes used in the last block; full: start a new one
    std::vector<std::uint32_t> m_positions; // id -> block << 16 | offset
    std::vector<std::uint32_t> m_hashes;    // id -> hash, so that growing never rehashes bytes
    base::HashIndex m_ids;                  // the ids by their texts, while interning
    bool m_interning = true;
    std::uint32_t m_windowCalls = 0; // Intern calls and new texts since the last check
    std::uint32_t m_windowNew = 0;
    std::uint32_t m_lastId = 0; // the text interned last
};

} // namespace toolkit
