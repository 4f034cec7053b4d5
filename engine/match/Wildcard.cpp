#include "engine/match/Wildcard.h"

#include "engine/match/Unicode.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace platform {
namespace {

// Tokens above every decoded character (code points and raw bytes).
constexpr char32_t kStar = 0xFFFFFF00;
constexpr char32_t kDosStar = kStar + 1;
constexpr char32_t kDosQuestion = kStar + 2;
constexpr char32_t kDosDot = kStar + 3;

// Sets of positions in a name, one bit each, in words of 64.
using Word = std::uint64_t;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

void SetBit(Word* bits, std::size_t p) {
    bits[p / 64] |= Word{1} << (p % 64);
}
void ClearBit(Word* bits, std::size_t p) {
    bits[p / 64] &= ~(Word{1} << (p % 64));
}
bool TestBit(const Word* bits, std::size_t p) {
    return (bits[p / 64] >> (p % 64) & 1) != 0;
}

// The lowest position at or above `from` in the set, or kNone.
std::size_t LowestFrom(const Word* bits, std::size_t words, std::size_t from) {
    std::size_t w = from / 64;
    if (w >= words) {
        return kNone;
    }
    Word word = bits[w] & (~Word{0} << (from % 64));
    while (word == 0) {
        if (++w == words) {
            return kNone;
        }
        word = bits[w];
    }
    return w * 64 + static_cast<std::size_t>(std::countr_zero(word));
}

// Adds the positions first..last.
void SetRange(Word* bits, std::size_t first, std::size_t last) {
    for (std::size_t p = first; p <= last;) {
        const std::size_t count = std::min<std::size_t>(64 - p % 64, last - p + 1);
        bits[p / 64] |= (count == 64 ? ~Word{0} : (Word{1} << count) - 1) << (p % 64);
        p += count;
    }
}

// Removes the positions first..last.
void ClearRange(Word* bits, std::size_t first, std::size_t last) {
    for (std::size_t p = first; p <= last;) {
        const std::size_t count = std::min<std::size_t>(64 - p % 64, last - p + 1);
        bits[p / 64] &= ~((count == 64 ? ~Word{0} : (Word{1} << count) - 1) << (p % 64));
        p += count;
    }
}

// Moves every position one on.
void ShiftUp(Word* bits, std::size_t words) {
    Word carry = 0;
    for (std::size_t w = 0; w < words; ++w) {
        const Word next = bits[w] << 1 | carry;
        carry = bits[w] >> 63;
        bits[w] = next;
    }
}

// `count` question marks: each takes the character at a position, but at a dot or at the end
// (the stops) takes nothing. Once every position has reached a stop the rest change nothing.
void QuestionMarks(Word* bits, const Word* stops, std::size_t words, std::size_t count) {
    if (count >= words * 64) {
        // More than the name has positions: every position ends at the first stop from it on
        // (the end is one), so each stop is reached when a position lies between it and the
        // stop before: a pasted run of thousands costs one pass instead of one per character.
        for (std::size_t p = LowestFrom(bits, words, 0); p != kNone;) {
            const std::size_t stop = LowestFrom(stops, words, p);
            ClearRange(bits, p, stop);
            SetBit(bits, stop);
            p = LowestFrom(bits, words, stop + 1);
        }
        return;
    }
    for (; count > 0; --count) {
        Word carry = 0;
        bool moved = false;
        for (std::size_t w = 0; w < words; ++w) {
            const Word moving = bits[w] & ~stops[w];
            moved |= moving != 0;
            bits[w] = moving << 1 | carry | (bits[w] & stops[w]);
            carry = moving >> 63;
        }
        if (!moved) {
            return;
        }
    }
}

bool IsStar(char32_t token) {
    return token == kStar || token == kDosStar;
}

// The token of the pattern character c, given the character after it.
char32_t TokenOf(char32_t c, char next, bool last, bool trailingDot) {
    if (c == '?' || c == '>') {
        return kDosQuestion;
    }
    if (c == '<' || (c == '*' && (next == '.' || (last && trailingDot)))) {
        return kDosStar;
    }
    if (c == '"' || (c == '.' && (next == '?' || next == '*'))) {
        return kDosDot;
    }
    return c == '*' ? kStar : ToUpper(c);
}

// The rewrite of the component: trailing dots and spaces dropped, "*.*" as "*", each character
// its token, and each run of stars one star.
std::vector<char32_t> Rewrite(std::string_view component) {
    bool trailingDot = !component.empty() && component.back() == '.';
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
        component.remove_suffix(1);
    }
    if (component == "*.*") {
        // Every name, also when dots followed it.
        component = "*";
        trailingDot = false;
    }
    std::vector<char32_t> tokens;
    for (std::size_t pos = 0; pos < component.size();) {
        const char32_t c = DecodeUtf8(component, pos);
        const char next = pos < component.size() ? component[pos] : '\0';
        const char32_t token = TokenOf(c, next, pos == component.size(), trailingDot);
        // A run of stars matches what its widest member matches: "*" takes in S, S takes in S.
        if (IsStar(token) && !tokens.empty() && IsStar(tokens.back())) {
            if (token == kStar) {
                tokens.back() = kStar;
            }
        } else {
            tokens.push_back(token);
        }
    }
    return tokens;
}

// A star and then ASCII characters only: the characters, which settle the match of a name whose
// last characters are ASCII. "*" takes any run before them; S any run without the name's last
// dot, which is then among them if they hold a dot. Empty for other patterns.
std::string LiteralSuffix(const std::vector<char32_t>& tokens) {
    if (tokens.size() < 2 || !IsStar(tokens[0]) ||
        !std::all_of(tokens.begin() + 1, tokens.end(), [](char32_t t) { return t < 128; }) ||
        (tokens[0] == kDosStar &&
         std::find(tokens.begin() + 1, tokens.end(), U'.') == tokens.end())) {
        return {};
    }
    std::string suffix;
    for (std::size_t k = 1; k < tokens.size(); ++k) {
        suffix += static_cast<char>(tokens[k]);
    }
    return suffix;
}

} // namespace

Wildcard::Wildcard(std::string_view component) : m_tokens(Rewrite(component)) {
    m_everything = m_tokens.size() == 1 && m_tokens[0] == kStar;
    m_suffix = LiteralSuffix(m_tokens);
    m_short = m_tokens.size() < 64;
    if (m_short) {
        BuildStateMasks();
    } else {
        BuildSteps();
    }
}

// For a pattern of fewer than 64 tokens: for each kind of token and each ASCII character, the
// bits of the tokens that are of it or match it.
void Wildcard::BuildStateMasks() {
    for (std::size_t k = 0; k < m_tokens.size(); ++k) {
        const std::uint64_t bit = std::uint64_t{1} << k;
        const char32_t token = m_tokens[k];
        if (token == kStar) {
            m_anyRun |= bit;
        } else if (token == kDosStar) {
            m_dosStar |= bit;
        } else if (token == kDosQuestion) {
            m_dosQuestion |= bit;
        } else if (token == kDosDot) {
            m_dosDot |= bit;
        } else if (token < 128) {
            // Tokens are upper-cased: a letter is matched by itself and its small form.
            m_asciiLiterals[token] |= bit;
            if (token >= 'A' && token <= 'Z') {
                m_asciiLiterals[token + 32] |= bit;
            }
        }
    }
}

// For a longer pattern: each literal and D a step, each stretch of question marks and stars
// between them one run.
void Wildcard::BuildSteps() {
    for (const char32_t token : m_tokens) {
        if (token == kDosQuestion || IsStar(token)) {
            AddToRun(token);
        } else {
            AddLiteralOrDosDot(token);
        }
    }
}

void Wildcard::AddLiteralOrDosDot(char32_t token) {
    m_steps.push_back({.token = token});
    if (token != kDosDot) {
        if (token < 128) {
            m_literalChars[token / 64] |= std::uint64_t{1} << (token % 64);
        }
        ++m_literalCount;
        m_tailFrom = m_steps.size();
    }
}

// A question mark or a star joins the run the last step is, or begins one.
void Wildcard::AddToRun(char32_t token) {
    if (m_steps.empty() || m_steps.back().token != kStar) {
        m_steps.push_back({.token = kStar});
    }
    Step& run = m_steps.back();
    if (token == kDosQuestion) {
        ++(run.stars ? run.trailing : run.leading);
        return;
    }
    if (run.stars) {
        run.middle += run.trailing;
        run.afterAnyRun += run.trailing;
        run.trailing = 0;
    }
    run.stars = true;
    if (token == kStar) {
        run.anyRun = true;
        run.afterAnyRun = 0;
    }
}

std::uint64_t Wildcard::LiteralMask(char32_t upper) const {
    std::uint64_t mask = 0;
    for (std::size_t k = 0; k < m_tokens.size(); ++k) {
        if (m_tokens[k] == upper) {
            mask |= std::uint64_t{1} << k;
        }
    }
    return mask;
}

// A pattern of fewer than 64 tokens: bit k of one word stands for "the first k tokens match what
// was read so far", for each character of the name in turn.
bool Wildcard::MatchShort(std::string_view name) const {
    const std::size_t count = m_tokens.size();
    const std::uint64_t done = std::uint64_t{1} << count;
    const std::size_t lastDot = name.rfind('.');
    std::uint64_t states = 1;
    std::size_t pos = 0;
    for (;;) {
        const bool atEnd = pos == name.size();
        const std::size_t start = pos;
        const char32_t c = atEnd ? 0 : DecodeUtf8(name, pos);

        // Tokens that may match nothing here pass their state on, along whole chains of them.
        const std::uint64_t empty =
            m_anyRun | m_dosStar | (atEnd || c == '.' ? m_dosQuestion : 0) | (atEnd ? m_dosDot : 0);
        for (std::uint64_t passed = (states & empty) << 1; (passed & ~states) != 0;
             passed = (states & empty) << 1) {
            states |= passed;
        }
        if (atEnd) {
            return (states & done) != 0;
        }

        // S takes any character but the name's last dot.
        const bool dosStarTakes = start != lastDot;
        const std::uint64_t literals = c < 128 ? m_asciiLiterals[c] : LiteralMask(ToUpper(c));
        std::uint64_t next = (states & m_anyRun) | (dosStarTakes ? states & m_dosStar : 0);
        next |= (states & (literals | (c == '.' ? m_dosDot : m_dosQuestion))) << 1;
        if (next == 0) {
            return false;
        }
        states = next;
    }
}

bool Wildcard::Matches(std::string_view name) const {
    if (m_everything) {
        return true;
    }
    if (m_tokens.empty()) {
        return false; // nothing left of the pattern matches nothing
    }
    if (name == "." || name == "..") {
        return m_short ? MatchShort(".") || MatchShort("") : MatchLong(".") || MatchLong("");
    }
    if (!m_suffix.empty()) {
        // Fewer bytes than letters are fewer characters. Where the name's last bytes are ASCII
        // they are its last characters, and settle the match alone.
        if (name.size() < m_suffix.size()) {
            return false;
        }
        const std::string_view tail = name.substr(name.size() - m_suffix.size());
        if (std::all_of(tail.begin(), tail.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 128; })) {
            for (std::size_t i = 0; i < tail.size(); ++i) {
                const char c = tail[i];
                if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) != m_suffix[i]) {
                    return false;
                }
            }
            return true;
        }
    }
    return m_short ? MatchShort(name) : MatchLong(name);
}

// A longer pattern is run the other way round: the state is the set of name positions that the
// tokens read so far can have reached, one bit each. Between the stars every token is
// deterministic: a literal takes its character; Q takes one character, but at a dot or the end it
// takes nothing; D takes a dot, or nothing at the end. Each literal or D moves the lowest position
// on, and the runs between them never move it back, so the run ends after about twice the name's
// length in steps. Once only the end is left, the rest of the pattern matches exactly when it
// holds no literal.
bool Wildcard::MatchLong(std::string_view name) const {
    // Each literal takes one character, and each character is one byte at least.
    if (m_literalCount > name.size()) {
        return false;
    }
    const NamePositions at = ReadName(name);
    SetBit(at.states, 0);
    for (std::size_t s = 0; s < m_steps.size(); ++s) {
        const std::size_t lowest = LowestFrom(at.states, at.words, 0);
        if (lowest == kNone) {
            return false;
        }
        if (TestBit(at.states, at.length) && s >= m_tailFrom) {
            return true;
        }
        if (lowest == at.length) {
            return false; // a literal is left and nothing to take it
        }
        const Step& step = m_steps[s];
        if (step.token == kDosDot) {
            TakeDosDot(at);
        } else if (step.token != kStar) {
            TakeLiteral(step.token, lowest, at);
        } else if (!step.stars) {
            QuestionMarks(at.states, at.stops, at.words, step.leading);
        } else {
            TakeRunWithStars(step, lowest, at);
        }
    }
    return TestBit(at.states, at.length);
}

// Decodes and upper-cases the name into the scratch, and marks where its dots are, where it ends,
// and where each character that a literal stands for is.
Wildcard::NamePositions Wildcard::ReadName(std::string_view name) const {
    // Only the characters that literals stand for have a set: a name of one letter repeated, or
    // a pattern without letters, then costs no stores per character.
    const auto isLiteral = [this](char32_t c) {
        return c < 128 && (m_literalChars[c / 64] >> (c % 64) & 1) != 0;
    };
    for (std::size_t half = 0; half < 2; ++half) {
        for (Word chars = m_literalChars[half]; chars != 0; chars &= chars - 1) {
            const std::size_t c = half * 64 + static_cast<std::size_t>(std::countr_zero(chars));
            std::fill_n(m_asciiMasks.begin() + static_cast<std::ptrdiff_t>(c * m_maskWords),
                        m_maskWords, 0);
        }
    }
    m_name.clear();
    for (std::size_t pos = 0; pos < name.size();) {
        m_name.push_back(ToUpper(DecodeUtf8(name, pos)));
    }
    NamePositions at;
    at.length = m_name.size();
    at.lastDot = kNone;
    at.words = at.length / 64 + 1; // positions 0..length
    if (at.words > m_maskWords) {
        m_maskWords = at.words;
        m_asciiMasks.assign(128 * at.words, 0);
    }
    m_states.assign(at.words, 0);
    m_dots.assign(at.words, 0);
    for (std::size_t p = 0; p < at.length; ++p) {
        const char32_t c = m_name[p];
        if (c == '.') {
            SetBit(m_dots.data(), p);
            at.lastDot = p;
        }
        if (isLiteral(c)) {
            SetBit(&m_asciiMasks[c * m_maskWords], p);
        }
    }
    m_stops = m_dots;
    SetBit(m_stops.data(), at.length);
    at.states = m_states.data();
    at.dots = m_dots.data();
    at.stops = m_stops.data();
    return at;
}

// D: at a dot it takes the dot; past the end it takes nothing.
void Wildcard::TakeDosDot(const NamePositions& at) {
    const bool atEnd = TestBit(at.states, at.length);
    for (std::size_t w = 0; w < at.words; ++w) {
        at.states[w] &= at.dots[w];
    }
    ShiftUp(at.states, at.words);
    if (atEnd) {
        SetBit(at.states, at.length);
    }
}

// A literal keeps the positions where the name holds its character, and moves them one on.
void Wildcard::TakeLiteral(char32_t c, std::size_t lowest, const NamePositions& at) const {
    if (c < 128) {
        const Word* mask = &m_asciiMasks[c * m_maskWords];
        for (std::size_t w = 0; w < at.words; ++w) {
            at.states[w] &= mask[w];
        }
    } else {
        for (std::size_t p = lowest; p != kNone; p = LowestFrom(at.states, at.words, p + 1)) {
            if (p == at.length || m_name[p] != c) {
                ClearBit(at.states, p);
            }
        }
    }
    ShiftUp(at.states, at.words);
}

// After a star only the lowest position on each side of the last dot matters: the star covers
// everything from there to the end of its side ("*": to the end of the name). A question mark
// moves that lowest position one on, or leaves it at a dot; it never crosses the last dot.
void Wildcard::TakeRunWithStars(const Step& run, std::size_t lowest, const NamePositions& at) {
    // S may take no more than what lies before the last dot, or after it: two sides that the
    // runs treat apart. Without a dot the whole name lies after it.
    const std::size_t after = at.lastDot == kNone ? 0 : at.lastDot + 1;
    const std::size_t before = lowest < after ? lowest : kNone;
    const std::size_t behind = LowestFrom(at.states, at.words, after);
    const std::size_t moves = run.leading + run.middle;
    std::size_t low = kNone;  // lowest position before the last dot
    std::size_t high = kNone; // lowest position after it
    if (before != kNone) {
        low = std::min(before + moves, LowestFrom(at.dots, at.words, before));
    }
    if (before != kNone && run.anyRun) {
        high = std::min(after + run.afterAnyRun, at.length);
    } else if (behind != kNone) {
        high = std::min(behind + moves, at.length);
    }
    std::fill_n(at.states, at.words, 0);
    if (low != kNone) {
        SetRange(at.states, low, at.lastDot);
    }
    if (high != kNone) {
        SetRange(at.states, high, at.length);
    }
    QuestionMarks(at.states, at.stops, at.words, run.trailing);
}

} // namespace platform
