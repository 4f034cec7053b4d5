#include "engine/platform/Wildcard.h"

#include "engine/platform/Unicode.h"

#include <algorithm>
#include <cstddef>

namespace platform {
namespace {

// Tokens above every decoded character (code points and raw bytes).
constexpr char32_t kStar = 0xFFFFFF00;
constexpr char32_t kDosStar = kStar + 1;
constexpr char32_t kDosQuestion = kStar + 2;
constexpr char32_t kDosDot = kStar + 3;

} // namespace

Wildcard::Wildcard(std::string_view component) {
    bool trailingDot = !component.empty() && component.back() == '.';
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
        component.remove_suffix(1);
    }
    if (component == "*.*") {
        // Every name, also when dots followed it.
        component = "*";
        trailingDot = false;
    }
    std::size_t pos = 0;
    while (pos < component.size()) {
        const char32_t c = DecodeUtf8(component, pos);
        const char next = pos < component.size() ? component[pos] : '\0';
        const bool last = pos == component.size();
        char32_t token = ToUpper(c);
        if (c == '?' || c == '>') {
            token = kDosQuestion;
        } else if (c == '<' || (c == '*' && (next == '.' || (last && trailingDot)))) {
            token = kDosStar;
        } else if (c == '"' || (c == '.' && (next == '?' || next == '*'))) {
            token = kDosDot;
        } else if (c == '*') {
            token = kStar;
        }
        // A run of stars matches what its widest member matches: "*" takes in S, S takes in S.
        const auto isStar = [](char32_t t) { return t == kStar || t == kDosStar; };
        if (isStar(token) && !m_tokens.empty() && isStar(m_tokens.back())) {
            if (token == kStar) {
                m_tokens.back() = kStar;
            }
        } else {
            m_tokens.push_back(token);
        }
    }
    m_everything = m_tokens.size() == 1 && m_tokens[0] == kStar;
    // "*" takes any run before the letters; S any run without the name's last dot, which is then
    // among the letters if they hold a dot.
    if (m_tokens.size() > 1 && (m_tokens[0] == kStar || m_tokens[0] == kDosStar) &&
        std::all_of(m_tokens.begin() + 1, m_tokens.end(), [](char32_t t) { return t < 128; }) &&
        (m_tokens[0] == kStar ||
         std::find(m_tokens.begin() + 1, m_tokens.end(), U'.') != m_tokens.end())) {
        for (std::size_t k = 1; k < m_tokens.size(); ++k) {
            m_suffix += static_cast<char>(m_tokens[k]);
        }
    }
    m_short = m_tokens.size() < 64;
    if (m_short) {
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
    } else {
        m_current.resize(m_tokens.size() + 1);
        m_next.resize(m_tokens.size() + 1);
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

// The same run as MatchName, on the bits of one word.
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
        return m_short ? MatchShort(".") || MatchShort("") : MatchName(".") || MatchName("");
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
    return m_short ? MatchShort(name) : MatchName(name);
}

// A set-of-states run over the pattern: m_current[k] says that the first k tokens can match
// the part of the name read so far. Only the states from `low` to `high` can be live, so a
// long pattern costs little where few of its tokens are reached; at worst the run is name length
// times pattern length, whatever the pattern.
bool Wildcard::MatchName(std::string_view name) const {
    const std::size_t count = m_tokens.size();
    if (count == 0) {
        return false;
    }
    const std::size_t lastDot = name.rfind('.');
    std::fill(m_current.begin(), m_current.end(), 0);
    std::fill(m_next.begin(), m_next.end(), 0);
    m_current[0] = 1;
    std::size_t low = 0;
    std::size_t high = 0;

    std::size_t pos = 0;
    for (;;) {
        const bool atEnd = pos == name.size();
        const std::size_t start = pos;
        const char32_t c = atEnd ? 0 : DecodeUtf8(name, pos);

        // Tokens that may match nothing here pass their state on to the next token.
        for (std::size_t k = low; k <= high && k < count; ++k) {
            if (!m_current[k]) {
                continue;
            }
            const char32_t token = m_tokens[k];
            if (token == kStar || token == kDosStar ||
                (token == kDosQuestion && (atEnd || c == '.')) || (token == kDosDot && atEnd)) {
                m_current[k + 1] = 1;
                high = std::max(high, k + 1);
            }
        }
        if (atEnd) {
            return m_current[count] != 0;
        }

        // Then every live state tries to take the character.
        std::size_t nextLow = count + 1;
        std::size_t nextHigh = 0;
        const char32_t upper = ToUpper(c);
        for (std::size_t k = low; k <= high && k < count; ++k) {
            if (!m_current[k]) {
                continue;
            }
            const char32_t token = m_tokens[k];
            std::size_t target = count + 1; // none
            if (token == kStar) {
                target = k;
            } else if (token == kDosStar) {
                if (start != lastDot) {
                    target = k;
                }
            } else if (token == kDosQuestion) {
                if (c != '.') {
                    target = k + 1;
                }
            } else if (token == kDosDot) {
                if (c == '.') {
                    target = k + 1;
                }
            } else if (token == upper) {
                target = k + 1;
            }
            if (target <= count) {
                m_next[target] = 1;
                nextLow = std::min(nextLow, target);
                nextHigh = std::max(nextHigh, target);
            }
        }
        if (nextLow > count) {
            return false;
        }
        // The old states are cleared where they can be set, so the next step starts empty.
        std::fill(m_current.begin() + static_cast<std::ptrdiff_t>(low),
                  m_current.begin() + static_cast<std::ptrdiff_t>(high + 1), 0);
        m_current.swap(m_next);
        low = nextLow;
        high = nextHigh;
    }
}

} // namespace platform
