/*
 * Stores texts in append-only blocks, each behind its length, and hands out ids that index their
 * positions. Intern finds an equal earlier text by hash, until a check of recent calls shows
 * nearly all were new; from then on it only compares with the last text and appends. Ids and
 * stored bytes stay put until Clear, which also turns the lookup back on.
 */
#include "toolkit/StringPool.h"

#include <cstring>
#include <functional>
#include <stdexcept>

namespace toolkit {

namespace {

// Folds the upper half of a 64-bit hash into the lower, so that both count in the 32 bits kept.
std::uint32_t HashOf(std::string_view text) {
    const std::size_t h = std::hash<std::string_view>{}(text);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

} // namespace

StringPool::StringPool() {
    Clear();
}

void StringPool::Clear() {
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_blockSizes.clear();
    m_blockSizes.shrink_to_fit();
    m_used = kBlockSize;
    // Swapping with an empty vector gives the memory back, which clear() alone would not.
    std::vector<std::uint32_t>().swap(m_positions);
    std::vector<std::uint32_t>().swap(m_hashes);
    // The slot count stays a power of two, as Grow doubles it, so size - 1 works as a mask.
    m_slots.assign(16, 0);
    m_interning = true;
    m_windowCalls = 0;
    m_windowNew = 0;
    m_lastId = 0;
    // Id 0: the empty text, which missing cells read as too.
    m_hashes.push_back(HashOf({}));
    m_positions.push_back(Store({}));
    m_slots[m_hashes[0] & (m_slots.size() - 1)] = 1;
}

// Writes the length 7 bits at a time, lowest first, with the high bit set on all but the last
// byte, as At reads it. A length of 300 becomes 0xAC 0x02: 44 + (2 << 7) = 300.
std::uint32_t StringPool::Store(std::string_view text) {
    std::uint8_t prefix[10];
    int prefixLength = 0;
    std::size_t n = text.size();
    while (n >= 0x80) {
        prefix[prefixLength++] = static_cast<std::uint8_t>(n | 0x80);
        n >>= 7;
    }
    prefix[prefixLength++] = static_cast<std::uint8_t>(n);
    const std::size_t need = prefixLength + text.size();
    // A position has 16 bits for the block number, which limits the blocks to 65535. A text that
    // still fits in the last one is accepted.
    if (m_blocks.size() >= (std::size_t{1} << (32 - kOffsetBits)) - 1 && need > kBlockSize - m_used)
        throw std::length_error("string pool full");
    std::uint8_t* at;
    std::uint32_t pos;
    if (need > kBlockSize) {
        // A long text (rare: longer than any path) gets a block of its own; the next short
        // one starts a fresh block.
        auto block = std::make_unique_for_overwrite<std::uint8_t[]>(need);
        at = block.get();
        m_blocks.push_back(std::move(block));
        m_blockSizes.push_back(static_cast<std::uint32_t>(need));
        pos = static_cast<std::uint32_t>(m_blocks.size() - 1) << kOffsetBits;
        m_used = kBlockSize;
    } else {
        // The rest of a block may stay unused: with 65530 bytes taken, a 6-byte text needs 7 with
        // its length and opens a new block.
        if (need > kBlockSize - m_used) {
            m_blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize));
            m_blockSizes.push_back(kBlockSize);
            m_used = 0;
        }
        pos = static_cast<std::uint32_t>(m_blocks.size() - 1) << kOffsetBits | m_used;
        at = m_blocks.back().get() + m_used;
        m_used += static_cast<std::uint32_t>(need);
    }
    std::memcpy(at, prefix, prefixLength);
    if (!text.empty())
        std::memcpy(at + prefixLength, text.data(), text.size());
    return pos;
}

// The ids in the table stand for different texts, so each needs only a free slot and no
// comparison.
void StringPool::Grow() {
    std::vector<std::uint32_t> slots(m_slots.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t id = 0; id < m_hashes.size(); ++id) {
        std::size_t i = m_hashes[id] & mask;
        while (slots[i] != 0)
            i = (i + 1) & mask;
        slots[i] = id + 1;
    }
    m_slots.swap(slots);
}

std::uint32_t StringPool::Intern(std::string_view text) {
    if (!m_interning) {
        if (text.empty())
            return 0;
        if (At(m_lastId) == text)
            return m_lastId;
        const auto id = static_cast<std::uint32_t>(m_positions.size());
        if (id == UINT32_MAX - 1)
            throw std::length_error("string pool full");
        m_positions.push_back(Store(text));
        return m_lastId = id;
    }
    // Every so many texts: if nearly all were new, looking them up is not worth its cost.
    constexpr std::uint32_t kWindow = 1u << 15;
    // This call is not yet among the new texts counted. The limit is 32768 / 10 * 9 = 29484 in
    // whole numbers.
    if (++m_windowCalls == kWindow) {
        const bool mostlyNew = m_windowNew > kWindow / 10 * 9;
        m_windowCalls = 0;
        m_windowNew = 0;
        if (mostlyNew) {
            // Lasts until Clear, since the table is dropped. Earlier ids stay valid: positions and
            // blocks are kept.
            m_interning = false;
            std::vector<std::uint32_t>().swap(m_slots);
            std::vector<std::uint32_t>().swap(m_hashes);
            return Intern(text);
        }
    }
    // Rows arrive folder by folder: a folder's or a date's text is often the one just before.
    if (At(m_lastId) == text)
        return m_lastId;
    const std::uint32_t hash = HashOf(text);
    std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    // Ends because Grow keeps some slots free; i is then where the new text goes.
    while (const std::uint32_t slot = m_slots[i]) {
        const std::uint32_t id = slot - 1;
        if (m_hashes[id] == hash && At(id) == text)
            return m_lastId = id;
        i = (i + 1) & mask;
    }
    const auto id = static_cast<std::uint32_t>(m_positions.size());
    if (id == UINT32_MAX - 1)
        throw std::length_error("string pool full");
    // Stored before anything is recorded, so a throw from Store adds no id.
    m_positions.push_back(Store(text));
    m_hashes.push_back(hash);
    ++m_windowNew;
    m_slots[i] = id + 1;
    m_lastId = id;
    // Grows beyond 70% full: with 16 slots, the twelfth text (120 > 112) doubles them.
    if (m_positions.size() * 10 > m_slots.size() * 7)
        Grow();
    return id;
}

// Blocks count at their full size, unused ends included.
std::size_t StringPool::MemoryBytes() const {
    std::size_t bytes = 0;
    for (std::uint32_t s : m_blockSizes)
        bytes += s;
    return bytes + m_positions.capacity() * 4 + m_hashes.capacity() * 4 + m_slots.capacity() * 4 +
           m_blocks.capacity() * sizeof(void*) + m_blockSizes.capacity() * 4;
}

} // namespace toolkit
