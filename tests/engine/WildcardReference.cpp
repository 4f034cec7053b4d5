#include "WildcardReference.h"

#include "engine/match/Unicode.h"
#include "engine/match/Wildcard.h"

#include <unicode/uchar.h>

#include <string>

namespace enginetest {
namespace {

// The well-formed UTF-8 byte sequences, as the Unicode standard tabulates them: the range of the
// lead byte, the number of bytes, and the range allowed for the second byte (the third and
// fourth are always 80..BF).
struct Form {
    unsigned char leadLow, leadHigh;
    int length;
    unsigned char secondLow, secondHigh;
};
constexpr Form kForms[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// The length of the well-formed sequence at text[i], or 0.
int SequenceLength(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    for (const Form& form : kForms) {
        if (at(i) < form.leadLow || at(i) > form.leadHigh) {
            continue;
        }
        if (text.size() - i < static_cast<std::size_t>(form.length) || at(i + 1) < form.secondLow ||
            at(i + 1) > form.secondHigh) {
            return 0;
        }
        for (int k = 2; k < form.length; ++k) {
            if (at(i + k) < 0x80 || at(i + k) > 0xBF) {
                return 0;
            }
        }
        return form.length;
    }
    return 0;
}

// Case is ignored one character at a time: both sides are compared in their simple upper case.
RefChar Fold(RefChar c) {
    return c < 0 ? c : u_toupper(c);
}

enum Kind { kLiteral, kStar, kDosStar, kDosQuestion, kDosDot };
struct Token {
    Kind kind;
    RefChar c; // upper-cased, for a literal
};

// Step 1 of the rules: the component becomes a list of tokens (none: the pattern matches nothing).
std::vector<Token> Rewrite(std::string_view pattern) {
    const bool trailingDot = pattern.ends_with('.');
    while (pattern.ends_with('.') || pattern.ends_with(' ')) {
        pattern.remove_suffix(1);
    }
    if (pattern == "*.*") {
        return {{kStar, 0}};
    }
    const std::vector<RefChar> chars = ReferenceDecode(pattern);
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const RefChar next = i + 1 < chars.size() ? chars[i + 1] : 0;
        switch (chars[i]) {
        case '?':
        case '>':
            tokens.push_back({kDosQuestion, 0});
            break;
        case '<':
            tokens.push_back({kDosStar, 0});
            break;
        case '"':
            tokens.push_back({kDosDot, 0});
            break;
        case '.':
            tokens.push_back(next == '?' || next == '*' ? Token{kDosDot, 0} : Token{kLiteral, '.'});
            break;
        case '*':
            tokens.push_back(
                {next == '.' || (i + 1 == chars.size() && trailingDot) ? kDosStar : kStar, 0});
            break;
        default:
            tokens.push_back({kLiteral, Fold(chars[i])});
            break;
        }
    }
    return tokens;
}

// Step 2: can tokens[k...] match name[i...]? Each token tries every run it may take; each pair
// (k, i) is decided once.
struct Search {
    const std::vector<Token>& tokens;
    std::vector<RefChar> name;
    std::size_t lastDot; // position of the name's last ".", or past the end when it has none
    std::vector<signed char> memo;

    bool At(std::size_t k, std::size_t i) {
        signed char& known = memo[k * (name.size() + 1) + i];
        if (known < 0) {
            known = Try(k, i) ? 1 : 0;
        }
        return known != 0;
    }

    bool Try(std::size_t k, std::size_t i) {
        const std::size_t n = name.size();
        if (k == tokens.size()) {
            return i == n;
        }
        const Token& t = tokens[k];
        switch (t.kind) {
        // A star takes nothing, or takes one more character and stays: so it tries every run.
        case kStar: // any run, also empty, dots included
            return At(k + 1, i) || (i < n && At(k, i + 1));
        case kDosStar: // any run that does not hold the last dot
            return At(k + 1, i) || (i < n && i != lastDot && At(k, i + 1));
        case kDosQuestion: // one character; at a dot or past the end nothing, and move on
            return i == n || name[i] == '.' ? At(k + 1, i) : At(k + 1, i + 1);
        case kDosDot: // a dot, or nothing past the end
            return i == n ? At(k + 1, i) : name[i] == '.' && At(k + 1, i + 1);
        case kLiteral:
            return i < n && Fold(name[i]) == t.c && At(k + 1, i + 1);
        }
        return false;
    }
};

bool MatchTokens(const std::vector<Token>& tokens, std::string_view text) {
    Search search{tokens, ReferenceDecode(text), 0, {}};
    search.lastDot = search.name.size();
    for (std::size_t i = 0; i < search.name.size(); ++i) {
        if (search.name[i] == '.') {
            search.lastDot = i;
        }
    }
    search.memo.assign((tokens.size() + 1) * (search.name.size() + 1), -1);
    return search.At(0, 0);
}

} // namespace

std::vector<RefChar> ReferenceDecode(std::string_view text) {
    std::vector<RefChar> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : SequenceLength(text, i);
        if (length == 0) {
            out.push_back(-1 - lead);
            ++i;
            continue;
        }
        // The lead byte keeps 7, 5, 4 or 3 bits; every further byte 6.
        RefChar c = lead & (length == 1 ? 0x7F : 0x7F >> length);
        for (int k = 1; k < length; ++k) {
            c = c * 64 + (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back(c);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

bool ReferenceMatches(std::string_view pattern, std::string_view name) {
    const std::vector<Token> tokens = Rewrite(pattern);
    if (tokens.empty()) {
        return false;
    }
    // "." and ".." are matched as the name ".", whose base and extension are both empty: so as
    // "." and as the empty name.
    if (name == "." || name == "..") {
        return MatchTokens(tokens, ".") || MatchTokens(tokens, "");
    }
    return MatchTokens(tokens, name);
}

bool CheckWildcardInput(std::string_view pattern, std::string_view name) {
    // The engine decodes every text as the reference does (its raw bytes numbered from
    // kFirstRawByte) and upper-cases each character as ICU does.
    for (const std::string_view text : {pattern, name}) {
        const std::vector<RefChar> expected = ReferenceDecode(text);
        std::size_t pos = 0;
        for (const RefChar want : expected) {
            if (pos >= text.size()) {
                return false;
            }
            const char32_t got = platform::DecodeUtf8(text, pos);
            const char32_t wantEngine =
                want < 0 ? platform::kFirstRawByte + static_cast<char32_t>(-1 - want)
                         : static_cast<char32_t>(want);
            if (got != wantEngine ||
                platform::ToUpper(got) != (want < 0 ? got : static_cast<char32_t>(Fold(want)))) {
                return false;
            }
        }
        if (pos != text.size()) {
            return false;
        }
    }
    const std::string upper = platform::ToUpper(name);
    if (platform::ToUpper(upper) != upper) {
        return false; // upper-casing twice changes nothing more
    }

    const platform::Wildcard wildcard(pattern);
    const bool matches = wildcard.Matches(name);
    if (matches != ReferenceMatches(pattern, name)) {
        return false;
    }
    // The same object answers the same again (its scratch state is reset per name), and case
    // is ignored: the upper-cased name matches just the same.
    return wildcard.Matches(name) == matches && wildcard.Matches(upper) == matches &&
           platform::Wildcard("*").Matches(name);
}

bool CheckWildcardInput(std::string_view input) {
    const std::size_t newline = input.find('\n');
    if (newline == std::string_view::npos) {
        return CheckWildcardInput(input, std::string_view());
    }
    return CheckWildcardInput(input.substr(0, newline), input.substr(newline + 1));
}

} // namespace enginetest
