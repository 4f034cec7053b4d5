#pragma once

#include <cstddef>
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
// Runs of stars are collapsed first. A pattern of fewer than 64 tokens runs as one word of
// states over the name; a longer one steps through the pattern with the set of name positions
// it can have reached, and costs about the name's length in steps, however long the pattern.
class Wildcard {
public:
    explicit Wildcard(std::string_view component);

    bool Matches(std::string_view name) const;

private:
    struct Step;
    // One name as the longer patterns read it: its positions 0..length, in sets of `words`
    // words that lie in the scratch below.
    struct NamePositions {
        std::size_t length;
        std::size_t words;
        std::size_t lastDot; // kNone when the name has no dot
        std::uint64_t* states;
        const std::uint64_t* dots;
        const std::uint64_t* stops; // the dots and the end
    };

    void BuildStateMasks();
    void BuildSteps();
    void AddLiteralOrDosDot(char32_t token);
    void AddToRun(char32_t token);

    bool MatchShort(std::string_view name) const;
    bool MatchLong(std::string_view name) const;
    std::uint64_t LiteralMask(char32_t upper) const;
    NamePositions ReadName(std::string_view name) const;
    static void TakeDosDot(const NamePositions& at);
    void TakeLiteral(char32_t c, std::size_t lowest, const NamePositions& at) const;
    static void TakeRunWithStars(const Step& run, std::size_t lowest, const NamePositions& at);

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

    // Longer patterns, as steps: a literal, a D, or a run of question marks and stars.
    struct Step {
        char32_t token = 0; // a literal, the D token, or the star token for a run
        // For a run: its question marks before the first star, between the first and the
        // last star, between the last "*" and the last star, and after the last star.
        std::size_t leading = 0;
        std::size_t middle = 0;
        std::size_t afterAnyRun = 0;
        std::size_t trailing = 0;
        bool stars = false;  // the run holds a star
        bool anyRun = false; // ... and one of them is "*"
    };
    std::vector<Step> m_steps;
    std::size_t m_literalCount = 0;
    std::uint64_t m_literalChars[2] = {}; // the ASCII characters that literals stand for
    std::size_t m_tailFrom = 0; // the steps from here on hold no literal: they match an end
    // Scratch for the longer patterns, reused between names, so one object serves one thread at
    // a time: the name's characters, upper-cased; sets of positions 0..length of the name.
    mutable std::vector<char32_t> m_name;
    mutable std::vector<std::uint64_t> m_asciiMasks; // 128 sets: where each ASCII character is
    mutable std::size_t m_maskWords = 0;             // words per set in m_asciiMasks
    mutable std::vector<std::uint64_t> m_states;
    mutable std::vector<std::uint64_t> m_dots;
    mutable std::vector<std::uint64_t> m_stops; // the dots and the end
};

} // namespace platform
