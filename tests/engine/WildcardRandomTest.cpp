#include "WildcardReference.h"

#include "engine/match/Wildcard.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Pieces that exercise every rule: the wildcards, and dots, blanks, letters of both cases,
// several-byte characters and bytes that are not UTF-8.
const std::vector<std::string> kWildcards = {"*", "?", "<", ">", "\""};
const std::vector<std::string> kQuestionMarks = {"?", ">"};
const std::vector<std::string> kPlain = {"a", "A",  "b", ".",    ".",    " ",        "ä",
                                         "Ä", "报", "ß", "\xff", "\xc3", "\xe6\x8a", "ǆ"};

// The literals of the long patterns, and what short names are mostly made of.
const std::vector<std::string> kFewLiterals = {"a", "A", ".", "ä"};

// What a "?" takes: one character, never a dot; most of what a star takes.
const std::vector<std::string> kOneCharacter = {"a", "B", " ", "ä", "报", "ß", "\xff", "ǆ"};

class Inputs {
public:
    explicit Inputs(unsigned seed) : m_random(seed) {}

    std::size_t Below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random);
    }
    const std::string& Pick(const std::vector<std::string>& pieces) {
        return pieces[Below(pieces.size())];
    }

    // A pattern of up to 10 pieces, one in three a wildcard.
    std::string ShortPattern() {
        std::string text;
        for (std::size_t n = Below(11); n > 0; --n) {
            text += Pick(Below(3) == 0 ? kWildcards : kPlain);
        }
        return text;
    }

    // A pattern of 64 tokens and more, for the matcher's second path: every piece but a star
    // is one token, and the pattern ends in a letter, so at least 64 are left after trailing
    // dots go and runs of stars collapse.
    std::string LongPattern() {
        std::string text;
        for (std::size_t tokens = 64 + Below(64); tokens > 0;) {
            const std::string& piece = Pick(Below(4) == 0 ? kWildcards : kPlain);
            text += piece;
            tokens -= piece != "*" && piece != "<";
        }
        return text + "a";
    }

    // A pattern of hundreds to thousands of characters, mostly long runs of wildcards ("?" after
    // "?", "*?" after "*?", "<>" after "<>"), with dots, D forms and a few literals between: few
    // enough that short names match it too. `size` bounds its length.
    std::string RunPattern(std::size_t size) {
        std::string text;
        const std::size_t target = 64 + Below(size - 64);
        while (text.size() < target) {
            switch (Below(7)) {
            case 0:
            case 1:
                text.append(1 + Below(size / 8), Below(2) == 0 ? '?' : '>');
                break;
            case 2: {
                const std::string pair = Pick(kWildcards) + Pick(kWildcards);
                for (std::size_t n = 1 + Below(size / 16); n > 0; --n) {
                    text += pair;
                }
                break;
            }
            case 3:
                text += Pick(kWildcards);
                break;
            case 4:
                text += Below(4) == 0 ? "." : ".?";
                break;
            default:
                text += Below(4) == 0 ? Pick(kFewLiterals) : Pick(kWildcards);
                break;
            }
        }
        return text;
    }

    // A short pattern with a long run put in somewhere: 64 and more of "?" or ">", or of a pair
    // such as "*?" or "<\"" (not two stars, which would collapse), so that the whole runs on the
    // long patterns' path with a short pattern's mix around the run.
    std::string PaddedPattern() {
        const std::string pattern = ShortPattern();
        const std::size_t cut = Below(pattern.size() + 1);
        std::string piece = Pick(kWildcards) + Pick(kWildcards);
        if (Below(2) == 0 || piece.find_first_not_of("*<") == std::string::npos) {
            piece = Pick(kQuestionMarks);
        }
        std::string run;
        for (std::size_t n = 64 + Below(64); n > 0; --n) {
            run += piece;
        }
        return pattern.substr(0, cut) + run + pattern.substr(cut);
    }

    // A short name of letters, dots and other characters.
    std::string ShortName() {
        std::string name;
        for (std::size_t n = Below(16); n > 0; --n) {
            name += Pick(Below(2) == 0 ? kFewLiterals : Below(2) == 0 ? kPlain : kOneCharacter);
        }
        return name;
    }

    // A name made from the pattern: each wildcard replaced by something it may match, letters
    // in either case, and in half the names one piece changed, so that about half of them
    // match. One name in four is random, wildcards included.
    std::string NameFor(const std::string& pattern) {
        std::string name;
        if (Below(4) == 0) {
            for (std::size_t n = Below(12); n > 0; --n) {
                name += Pick(Below(6) == 0 ? kWildcards : kPlain);
            }
            return name;
        }
        const std::size_t changed = Below(2) == 0 ? Below(pattern.size() + 1) : pattern.size() + 1;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const char c = pattern[i];
            if (i == changed) {
                name += Below(2) == 0 ? Pick(kPlain) : std::string(); // replaced or dropped
            } else if (c == '*' || c == '<') {
                for (std::size_t n = Below(4); n > 0; --n) {
                    name += Pick(Below(4) == 0 ? kPlain : kOneCharacter);
                }
            } else if (c == '?' || c == '>') {
                name += Below(64) == 0 ? std::string() : Pick(kOneCharacter);
            } else if (c == '"') {
                name += Below(64) == 0 ? "" : ".";
            } else {
                name += c >= 'a' && c <= 'z' && Below(2) == 0 ? static_cast<char>(c - 32) : c;
            }
        }
        return name;
    }

private:
    std::mt19937 m_random;
};

// Runs `count` inputs through the matcher and the reference; both answers must come up often,
// or the inputs test little.
template <typename MakePattern>
void ExpectAgreement(Inputs& inputs, int count, MakePattern makePattern) {
    int matched = 0;
    for (int i = 0; i < count; ++i) {
        const std::string pattern = makePattern();
        const std::string name = inputs.NameFor(pattern);
        ASSERT_TRUE(enginetest::CheckWildcardInput(pattern, name))
            << "pattern [" << pattern << "] name [" << name << "]";
        matched += platform::Wildcard(pattern).Matches(name);
    }
    EXPECT_GT(matched, count / 10);
    EXPECT_LT(matched, count - count / 10);
}

TEST(WildcardRandom, ShortPatternsAgreeWithTheReference) {
    Inputs inputs(20240611);
    ExpectAgreement(inputs, 200000, [&] { return inputs.ShortPattern(); });
}

TEST(WildcardRandom, LongPatternsAgreeWithTheReference) {
    Inputs inputs(64);
    ExpectAgreement(inputs, 5000, [&] { return inputs.LongPattern(); });
}

// Short patterns' mixes around long runs, against names made from the short pattern.
TEST(WildcardRandom, PaddedPatternsAgreeWithTheReference) {
    Inputs inputs(4096);
    ExpectAgreement(inputs, 20000, [&] { return inputs.PaddedPattern(); });
}

// One matcher object against many names in turn, short and long, so that nothing of one name
// carries over to the next; returns how many matched.
int ExpectAgreementOverNames(const std::string& pattern, const std::vector<std::string>& names) {
    const platform::Wildcard wildcard(pattern);
    int matched = 0;
    for (const std::string& name : names) {
        const bool expected = enginetest::ReferenceMatches(pattern, name);
        EXPECT_EQ(wildcard.Matches(name), expected)
            << "pattern [" << pattern << "] name [" << name << "]";
        matched += expected;
    }
    return matched;
}

// Patterns of hundreds to thousands of tokens, the size of a pasted pattern, against short names.
TEST(WildcardRandom, LongRunsAgreeWithTheReferenceOnShortNames) {
    Inputs inputs(32767);
    int matched = 0;
    int count = 0;
    for (int i = 0; i < 400 && !HasFailure(); ++i) {
        const std::string pattern = inputs.RunPattern(4000);
        std::vector<std::string> names;
        for (int n = 0; n < 40; ++n) {
            names.push_back(inputs.ShortName());
        }
        names.insert(names.end(), {"", ".", "..", "a.b.c", "..."});
        matched += ExpectAgreementOverNames(pattern, names);
        count += static_cast<int>(names.size());
    }
    EXPECT_GT(matched, count / 10);
    EXPECT_LT(matched, count - count / 10);
}

// The same kind of pattern against names made from it, of hundreds of characters, and against
// short names in between.
TEST(WildcardRandom, LongRunsAgreeWithTheReferenceOnLongNames) {
    Inputs inputs(255);
    int matched = 0;
    int count = 0;
    for (int i = 0; i < 300 && !HasFailure(); ++i) {
        const std::string pattern = inputs.RunPattern(600);
        std::vector<std::string> names;
        for (int n = 0; n < 6; ++n) {
            names.push_back(inputs.NameFor(pattern));
            names.push_back(inputs.ShortName());
        }
        matched += ExpectAgreementOverNames(pattern, names);
        count += static_cast<int>(names.size());
    }
    EXPECT_GT(matched, count / 10);
    EXPECT_LT(matched, count - count / 10);
}

TEST(WildcardRandom, SurvivesRandomBytesAndLongInputs) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 20000; ++i) {
        std::string input(static_cast<std::size_t>(byte(random) % 64), '\0');
        for (char& c : input) {
            c = static_cast<char>(byte(random));
        }
        ASSERT_TRUE(enginetest::CheckWildcardInput(std::string_view(input)));
    }
    // Many stars and question marks against a long name that almost matches.
    EXPECT_TRUE(enginetest::CheckWildcardInput(std::string(64, '*') + "b", std::string(500, 'a')));
    std::string mixed;
    for (int i = 0; i < 100; ++i) {
        mixed += "*?";
    }
    EXPECT_TRUE(enginetest::CheckWildcardInput(mixed + "b", std::string(300, 'a') + ".b"));
}

} // namespace
