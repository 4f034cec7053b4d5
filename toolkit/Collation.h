#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace toolkit {

// Ranks of texts in the order of the current locale's collation, case ignored, digits compared
// as text, as the texts are shown (bytes that are not UTF-8 as replacement characters): the
// order QCollator gives, from the same collation library set up as QCollator sets it up. Equal
// texts under that collation get equal ranks; ranks start at 0 and have no gaps.
std::vector<std::uint32_t> CollationRanks(std::span<const std::string_view> texts);

// The same for the texts of ids 0 .. count - 1.
template <std::invocable<std::uint32_t> TextOf>
std::vector<std::uint32_t> CollationRanks(std::uint32_t count, const TextOf& text) {
    std::vector<std::string_view> texts;
    texts.reserve(count);
    for (std::uint32_t id = 0; id < count; ++id)
        texts.push_back(text(id));
    return CollationRanks(texts);
}

// Whether printable ASCII texts are ranked by a per-character table checked against the
// collation, instead of the collation's sort keys (the same order, many times faster).
bool AsciiCollationTableInUse();

} // namespace toolkit
