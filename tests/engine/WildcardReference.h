#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace enginetest {

// A second matcher written straight from the rules, as a memoized recursion over (pattern
// position, name position). Slow but plain: the fuzz target and the random test compare the real
// matcher with it.
bool ReferenceMatches(std::string_view pattern, std::string_view name);

// One fuzz input: the pattern up to the first newline, the name after it. Runs both matchers and
// the UTF-8 helpers; returns false when they disagree or an invariant fails.
bool CheckWildcardInput(std::string_view input);

} // namespace enginetest
