#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace toolkit {

// Ranks of distinct texts in the order of the current locale's collation, case ignored, digits
// compared as text, as the texts are shown (bytes that are not UTF-8 as replacement characters).
// Equal texts under that collation get equal ranks; ranks start at 0 and have no gaps.
std::vector<std::uint32_t>
CollationRanks(std::uint32_t count, const std::function<std::string_view(std::uint32_t)>& text);

// Whether printable ASCII texts are ranked by a per-character table checked against the
// collation, instead of the collation itself (the same order, many times faster).
bool AsciiCollationTableInUse();
// Whether other texts are ranked by the collation library's own sort keys (checked against the
// collator for the locale), instead of the collator's opaque ones.
bool CollationKeysInUse();

// For tests: rank with the collation alone.
std::vector<std::uint32_t>
CollationRanksSlow(std::uint32_t count, const std::function<std::string_view(std::uint32_t)>& text);

} // namespace toolkit
