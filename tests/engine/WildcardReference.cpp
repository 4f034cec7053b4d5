#include "WildcardReference.h"

#include "engine/platform/Unicode.h"
#include "engine/platform/Wildcard.h"

#include <string>
#include <vector>

namespace enginetest {
namespace {

enum Kind { kLiteral, kStar, kDosStar, kDosQuestion, kDosDot };

struct Token {
    Kind kind;
    char32_t c;
};

std::vector<char32_t> Decode(std::string_view text) {
    std::vector<char32_t> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        out.push_back(platform::DecodeUtf8(text, pos));
    }
    return out;
}

std::vector<Token> Rewrite(std::string_view pattern, bool& everything) {
    const bool trailingDot = pattern.ends_with('.');
    while (!pattern.empty() && (pattern.back() == '.' || pattern.back() == ' ')) {
        pattern.remove_suffix(1);
    }
    everything = pattern == "*.*" || (pattern == "*" && !trailingDot);
    const std::vector<char32_t> chars = Decode(pattern);
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        const char32_t next = i + 1 < chars.size() ? chars[i + 1] : 0;
        const bool last = i + 1 == chars.size();
        if (c == '?' || c == '>') {
            tokens.push_back({kDosQuestion, 0});
        } else if (c == '<' || (c == '*' && (next == '.' || (last && trailingDot)))) {
            tokens.push_back({kDosStar, 0});
        } else if (c == '"' || (c == '.' && (next == '?' || next == '*'))) {
            tokens.push_back({kDosDot, 0});
        } else if (c == '*') {
            tokens.push_back({kStar, 0});
        } else {
            tokens.push_back({kLiteral, platform::ToUpper(c)});
        }
    }
    return tokens;
}

struct Matcher {
    const std::vector<Token>& tokens;
    const std::vector<char32_t>& name;
    std::size_t lastDot; // index of the name's last ".", or the name's length
    std::vector<signed char> memo;

    bool At(std::size_t k, std::size_t i) {
        signed char& seen = memo[k * (name.size() + 1) + i];
        if (seen >= 0) {
            return seen != 0;
        }
        seen = Compute(k, i) ? 1 : 0;
        return seen != 0;
    }

    bool Compute(std::size_t k, std::size_t i) {
        const bool end = i == name.size();
        if (k == tokens.size()) {
            return end;
        }
        const Token& t = tokens[k];
        switch (t.kind) {
        case kStar: // any run
            return At(k + 1, i) || (!end && At(k, i + 1));
        case kDosStar: // any run that does not go past the last dot
            return At(k + 1, i) ||
                   (!end && (lastDot == name.size() || i <= lastDot) && At(k, i + 1));
        case kDosQuestion: // one character; nothing at a dot or past the end
            if (end || name[i] == '.') {
                return At(k + 1, i);
            }
            return At(k + 1, i + 1);
        case kDosDot: // a dot, or nothing past the end
            if (end) {
                return At(k + 1, i);
            }
            return name[i] == '.' && At(k + 1, i + 1);
        case kLiteral:
            return !end && platform::ToUpper(name[i]) == t.c && At(k + 1, i + 1);
        }
        return false;
    }
};

bool MatchOne(const std::vector<Token>& tokens, std::string_view text) {
    if (tokens.empty()) {
        return false;
    }
    const std::vector<char32_t> name = Decode(text);
    std::size_t lastDot = name.size();
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '.') {
            lastDot = i;
        }
    }
    Matcher m{tokens, name, lastDot,
              std::vector<signed char>((tokens.size() + 1) * (name.size() + 1), -1)};
    return m.At(0, 0);
}

} // namespace

bool ReferenceMatches(std::string_view pattern, std::string_view name) {
    bool everything = false;
    const std::vector<Token> tokens = Rewrite(pattern, everything);
    if (everything) {
        return true;
    }
    if (name == "." || name == "..") {
        return MatchOne(tokens, ".") || MatchOne(tokens, "");
    }
    return MatchOne(tokens, name);
}

bool CheckWildcardInput(std::string_view input) {
    const std::size_t newline = input.find('\n');
    const std::string_view pattern = input.substr(0, newline);
    const std::string_view name =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    // Decoding moves forward by one to four bytes and never past the end.
    std::size_t pos = 0;
    while (pos < input.size()) {
        const std::size_t before = pos;
        const char32_t c = platform::DecodeUtf8(input, pos);
        if (pos <= before || pos - before > 4 || pos > input.size() ||
            (c >= platform::kFirstRawByte && pos - before != 1)) {
            return false;
        }
    }
    const std::string upper = platform::ToUpper(name);
    if (platform::ToUpper(upper) != upper) {
        // Upper-casing twice changes nothing more.
        return false;
    }

    const platform::Wildcard wildcard(pattern);
    const bool matches = wildcard.Matches(name);
    if (matches != ReferenceMatches(pattern, name)) {
        return false;
    }
    // The same object gives the same answer again (its scratch state is reset per name).
    if (wildcard.Matches(name) != matches) {
        return false;
    }
    // Case is ignored: the upper-cased name matches just the same.
    if (wildcard.Matches(upper) != matches) {
        return false;
    }
    return platform::Wildcard("*").Matches(name);
}

} // namespace enginetest
