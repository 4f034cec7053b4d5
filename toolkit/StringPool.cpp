/*
 * Packs byte strings end to end into blocks, each behind its length, and hands out ids that lead
 * through m_positions to the bytes. Intern compares a text with the previous one, then asks the
 * hash index, and calls Store only when neither knows it. Clear, which the constructor also runs,
 * has to set up id 0 before the first Intern, because that reads the text of m_lastId.
 */
#include "toolkit/StringPool.h"

#include <cstring>
#include <functional>
#include <stdexcept>

namespace toolkit {

namespace {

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
    std::vector<std::uint32_t>().swap(m_positions);
    std::vector<std::uint32_t>().swap(m_hashes);
    m_ids.Clear();
    m_interning = true;
    m_windowCalls = 0;
    m_windowNew = 0;
    m_lastId = 0;
    // Id 0: the empty text, which missing cells read as too.
    m_hashes.push_back(HashOf({}));
    m_positions.push_back(Store({}));
    // The index is empty here, so the probe has nothing to compare and only finds the place for id
    // 0.
    m_ids.Insert(m_ids.Find(m_hashes[0], [](std::uint32_t) { return false; }), 0,
                 [this](std::uint32_t id) { return m_hashes[id]; });
}

// Writes the length seven bits at a time, lowest first, with the high bit set on each byte but the
// last, then the text; At decodes the same form. A length of 300 becomes AC 02. Ten bytes are
// enough for a 64-bit length.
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
    // A position has 16 bits for the block, so the pool stops at 65535 blocks; a text that fits in
    // the rest of the last block is still taken then.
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

std::uint32_t StringPool::Intern(std::string_view text) {
    if (!m_interning) {
        // Without the index, only the empty text and a repeat of the previous text still share an
        // id.
        if (text.empty())
            return 0;
        if (At(m_lastId) == text)
            return m_lastId;
        const auto id = static_cast<std::uint32_t>(m_positions.size());
        if (id == UINT32_MAX - 1)
            throw std::length_error("string pool full");
        // Store runs before the push, so when it throws no id is used up.
        m_positions.push_back(Store(text));
        return m_lastId = id;
    }
    // Every so many texts: if nearly all were new, looking them up is not worth its cost.
    constexpr std::uint32_t kWindow = 1u << 15;
    if (++m_windowCalls == kWindow) {
        // 3276 * 9: more than 29484 new texts in the window end the lookups, and only Clear turns
        // them on again.
        const bool mostlyNew = m_windowNew > kWindow / 10 * 9;
        m_windowCalls = 0;
        m_windowNew = 0;
        if (mostlyNew) {
            m_interning = false;
            m_ids.Release();
            std::vector<std::uint32_t>().swap(m_hashes);
            // Goes one level deep, since m_interning is false by now.
            return Intern(text);
        }
    }
    // Rows arrive folder by folder: a folder's or a date's text is often the one just before.
    if (At(m_lastId) == text)
        return m_lastId;
    const std::uint32_t hash = HashOf(text);
    const base::HashIndex::Probe probe =
        m_ids.Find(hash, [&](std::uint32_t id) { return m_hashes[id] == hash && At(id) == text; });
    if (probe.id != base::HashIndex::kNone)
        return m_lastId = probe.id;
    const auto id = static_cast<std::uint32_t>(m_positions.size());
    if (id == UINT32_MAX - 1)
        throw std::length_error("string pool full");
    m_positions.push_back(Store(text));
    // Pushed before the Insert below, whose callback reads hashes by id.
    m_hashes.push_back(hash);
    ++m_windowNew;
    m_ids.Insert(probe, id, [this](std::uint32_t i) { return m_hashes[i]; });
    return m_lastId = id;
}

// Counts whole blocks and reserved capacity, so the unused tail of a block is included.
std::size_t StringPool::MemoryBytes() const {
    std::size_t bytes = 0;
    for (std::uint32_t s : m_blockSizes)
        bytes += s;
    return bytes + m_positions.capacity() * 4 + m_hashes.capacity() * 4 + m_ids.MemoryBytes() +
           m_blocks.capacity() * sizeof(void*) + m_blockSizes.capacity() * 4;
}

} // namespace toolkit
