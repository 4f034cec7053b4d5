#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace base {

// Spreads the bits of a key over the whole word (Fibonacci hashing): the index takes the top bits,
// so keys that differ only in their low bits, or weak hashes, still land apart.
inline std::uint64_t MixBits(std::uint64_t key) {
    return key * 0x9E3779B97F4A7C15ull;
}

// An open-addressing index over dense ids 0, 1, 2, ... whose keys the caller keeps (in a vector,
// a pool): each slot holds an id + 1, or 0 when free, so it costs 4 bytes a slot and never copies a
// key. Find probes with the key's hash and an equality test on ids; Insert puts the next id where
// Find stopped, and grows the table (at 7/10 full) with the caller's hash of each id.
class HashIndex {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    struct Probe {
        std::uint32_t id; // kNone when the key is not there
        std::size_t slot; // where it would go
    };

    explicit HashIndex(std::size_t expected = 0) { Clear(expected); }

    // Empties the index, with room for expected ids before it grows.
    void Clear(std::size_t expected = 0) {
        std::size_t size = 16;
        while (size * 7 < expected * 10)
            size *= 2;
        m_slots.assign(size, 0);
        m_shift = 64 - Log2(size);
        m_count = 0;
    }

    template <class Equal> Probe Find(std::uint64_t hash, const Equal& equal) const {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = Home(hash);
        while (const std::uint32_t slot = m_slots[i]) {
            if (equal(slot - 1))
                return {slot - 1, i};
            i = (i + 1) & mask;
        }
        return {kNone, i};
    }

    // Puts id where a Find that missed stopped; hashOf(id) gives the hash of any id held.
    template <class HashOf>
    void Insert(const Probe& probe, std::uint32_t id, const HashOf& hashOf) {
        m_slots[probe.slot] = id + 1;
        if (++m_count * 10 > m_slots.size() * 7)
            Grow(hashOf);
    }

    std::size_t Count() const { return m_count; }
    std::size_t MemoryBytes() const { return m_slots.capacity() * sizeof(std::uint32_t); }
    // Frees the slots; the index must be cleared before it is used again.
    void Release() {
        std::vector<std::uint32_t>().swap(m_slots);
        m_count = 0;
    }

private:
    static int Log2(std::size_t size) {
        int bits = 0;
        while ((std::size_t{1} << bits) < size)
            ++bits;
        return bits;
    }
    std::size_t Home(std::uint64_t hash) const {
        return static_cast<std::size_t>(MixBits(hash) >> m_shift);
    }
    template <class HashOf> void Grow(const HashOf& hashOf) {
        std::vector<std::uint32_t> old(m_slots.size() * 2, 0);
        old.swap(m_slots);
        --m_shift;
        const std::size_t mask = m_slots.size() - 1;
        for (const std::uint32_t slot : old) {
            if (slot == 0)
                continue;
            std::size_t i = Home(hashOf(slot - 1));
            while (m_slots[i] != 0)
                i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }

    std::vector<std::uint32_t> m_slots;
    int m_shift = 60;
    std::size_t m_count = 0;
};

// Dense ids of 64-bit values in the order they first come: the same value, the same id.
class ValueIds {
public:
    explicit ValueIds(std::size_t expected = 0) : m_index(expected) {}
    // The id of value; added tells whether it is new.
    std::uint32_t IdOf(std::int64_t value, bool& added) {
        const auto hash = static_cast<std::uint64_t>(value);
        const HashIndex::Probe probe =
            m_index.Find(hash, [&](std::uint32_t id) { return m_values[id] == value; });
        added = probe.id == HashIndex::kNone;
        if (!added)
            return probe.id;
        const auto id = static_cast<std::uint32_t>(m_values.size());
        m_values.push_back(value);
        m_index.Insert(probe, id,
                       [&](std::uint32_t i) { return static_cast<std::uint64_t>(m_values[i]); });
        return id;
    }
    std::size_t Count() const { return m_values.size(); }
    std::int64_t Value(std::uint32_t id) const { return m_values[id]; }
    // The values by id; the ids are forgotten.
    std::vector<std::int64_t> TakeValues() {
        m_index.Release();
        m_index.Clear();
        m_values.shrink_to_fit();
        return std::move(m_values);
    }

private:
    HashIndex m_index;
    std::vector<std::int64_t> m_values;
};

} // namespace base
