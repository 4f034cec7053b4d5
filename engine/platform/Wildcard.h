#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The last component of a search pattern, rewritten once and then matched against entry names
// the way the Windows file system matches them:
//  - trailing dots and spaces are dropped, and "*.*" stands for "*";
//  - "?" matches one character, but at a "." or past the end of the name it matches nothing;
//  - "." before "?" or "*" matches a "." or, past the end of the name, nothing;
//  - "*" before "." (or last, when a trailing "." was dropped) matches any run that does not
//    hold the name's last "." (it may take earlier dots and what follows the last one); any
//    other "*" matches any run, also empty;
//  - "<", ">" and '"' are those three special forms typed directly;
//  - letters compare without regard to case, one character at a time.
// The entries "." and ".." are matched as the name "." (whose base and extension are both
// empty), so a pattern that accepts the empty name accepts them too.
// Runs of stars are collapsed first, so a match costs at most name length times pattern length.
class Wildcard {
public:
    explicit Wildcard(std::string_view component);

    bool Matches(std::string_view name) const;

private:
    bool MatchName(std::string_view name) const;
    bool MatchShort(std::string_view name) const;
    std::uint64_t LiteralMask(char32_t upper) const;

    std::vector<char32_t> m_tokens; // upper-cased literals and the four special tokens
    bool m_everything = false;      // the pattern is one "*"
    // A star and then ASCII letters only ("*.txt"): the upper-cased letters, which a name whose
    // last characters are ASCII must end with, and nothing else. Empty for other patterns.
    std::string m_suffix;
    // Patterns of fewer than 64 tokens run on one word: bit k stands for "the first k tokens
    // match what was read so far".
    bool m_short = false;
    std::uint64_t m_anyRun = 0;              // "*": any character, stays
    std::uint64_t m_dosStar = 0;             // S: any character but the last dot, stays
    std::uint64_t m_dosQuestion = 0;         // Q
    std::uint64_t m_dosDot = 0;              // D
    std::uint64_t m_asciiLiterals[128] = {}; // the literal tokens each ASCII character matches
    // Scratch for the longer patterns: one flag per position in the pattern. Reused between names,
    // so one object serves one thread at a time.
    mutable std::vector<unsigned char> m_current;
    mutable std::vector<unsigned char> m_next;
};

} // namespace platform
