#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

// Ranks of texts in the order of the current locale's collation, case ignored, digits compared
// as text, as the texts are shown (bytes that are not UTF-8 as replacement characters): the
// order QCollator gives, from the same collation library set up as QCollator sets it up. Equal
// texts under that collation get equal ranks; ranks start at 0 and have no gaps.
std::vector<std::uint32_t> CollationRanks(std::span<const std::string_view> texts);

// The same for the texts of ids 0 .. count - 1, each asked of textOf (which may write it into
// the scratch it is given), once or a few times. With threadSafe, several threads ask at once.
// Beside the ranks, the sort holds about 24 bytes a text and the bytes of its key past the 16th.
using TextOf = std::function<std::string_view(std::uint32_t id, std::string& scratch)>;
std::vector<std::uint32_t> CollationRanks(std::uint32_t count, const TextOf& textOf,
                                          bool threadSafe);

// The same for the texts of ids 0 .. count - 1.
template <std::invocable<std::uint32_t> Text>
std::vector<std::uint32_t> CollationRanks(std::uint32_t count, const Text& text) {
    return CollationRanks(
        count, [&text](std::uint32_t id, std::string&) { return std::string_view(text(id)); },
        true);
}

// Whether printable ASCII texts are ranked by a per-character table checked against the
// collation, instead of the collation's sort keys (the same order, many times faster).
bool AsciiCollationTableInUse();

} // namespace toolkit
