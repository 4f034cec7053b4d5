#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace enginetest {

// A second matcher, written again from the pattern rules and sharing no code with the engine:
// its own UTF-8 decoding, ICU's simple upper-casing, and each token tried against every run of
// the name it may take, a star one character more at a time (a memoized search over pattern and
// name positions, so patterns of thousands of tokens stay quick). Plain rather than fast: the
// fuzz target and the random tests compare the real matcher with it.
bool ReferenceMatches(std::string_view pattern, std::string_view name);

// A decoded character: a code point, or a byte that starts no well-formed UTF-8 sequence,
// stored as -1 - byte.
using RefChar = std::int32_t;
std::vector<RefChar> ReferenceDecode(std::string_view text);

// One fuzz input: the pattern up to the first newline, the name after it. Runs the matcher and
// the engine's UTF-8 helpers against the reference; returns false when they disagree or an
// invariant fails.
bool CheckWildcardInput(std::string_view input);
bool CheckWildcardInput(std::string_view pattern, std::string_view name);

} // namespace enginetest
