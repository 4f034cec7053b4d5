#include "engine/match/Wildcard.h"
#include "WildcardReference.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::Wildcard;

const std::vector<std::string> kNames = {
    "README",     "Makefile", "report", "report.t", "report.tx",
    "report.txt", "a",        "ab",     "abc",      "a.txt",
    "a.txt1",     "x.h",      "a..b",   "报告.TXT", "archive.tar.gz",
    ".profile",   ".",        ".."};

std::set<std::string> MatchesOf(const std::string& pattern) {
    const Wildcard wildcard(pattern);
    std::set<std::string> found;
    for (const std::string& name : kNames) {
        if (wildcard.Matches(name)) {
            found.insert(name);
        }
    }
    return found;
}

struct TableCase {
    const char* pattern;
    std::set<std::string> expected;
};

class WildcardTable : public testing::TestWithParam<TableCase> {};

TEST_P(WildcardTable, MatchesExactlyTheListedNames) {
    EXPECT_EQ(MatchesOf(GetParam().pattern), GetParam().expected) << GetParam().pattern;
}

const std::set<std::string> kAll(kNames.begin(), kNames.end());

// The rules' own examples, exactly.
INSTANTIATE_TEST_SUITE_P(
    Examples, WildcardTable,
    testing::Values(TableCase{"*", kAll}, TableCase{"*.*", kAll},
                    TableCase{"*.", {"README", "Makefile", "report", "a", "ab", "abc", ".", ".."}},
                    TableCase{"*.txt", {"report.txt", "a.txt", "报告.TXT"}},
                    TableCase{"??????.txt", {"report.txt", "a.txt", "报告.TXT"}},
                    TableCase{"report.??", {"report", "report.t", "report.tx"}},
                    TableCase{"a?", {"a", "ab"}}, TableCase{"???", {"a", "ab", "abc", ".", ".."}},
                    TableCase{"*.?",
                              {"README", "Makefile", "report", "report.t", "a", "ab", "abc", "x.h",
                               "a..b", ".", ".."}},
                    TableCase{"a*.*",
                              {"a", "ab", "abc", "a.txt", "a.txt1", "a..b", "archive.tar.gz"}},
                    TableCase{".*", {".profile", ".", ".."}},
                    TableCase{"report.txt.", {"report.txt"}}, TableCase{"*.*.*", kAll}));

INSTANTIATE_TEST_SUITE_P(
    More, WildcardTable,
    testing::Values(
        // Trailing blanks and dots go; "*.*" with them is still everything.
        TableCase{"*.txt  ", {"report.txt", "a.txt", "报告.TXT"}}, TableCase{"*.*. .", kAll},
        // The three special forms typed directly: "<" (S), ">" (Q) and '"' (D).
        TableCase{"<", {"README", "Makefile", "report", "a", "ab", "abc", ".", ".."}},
        TableCase{"a>", {"a", "ab"}}, TableCase{"report\">>", {"report", "report.t", "report.tx"}},
        // A plain "*" runs across dots; a literal "." is one dot.
        TableCase{"*t*",
                  {"report", "report.t", "report.tx", "report.txt", "a.txt", "a.txt1", "报告.TXT",
                   "archive.tar.gz"}},
        TableCase{"a.txt*", {"a.txt", "a.txt1"}}, TableCase{"*.gz", {"archive.tar.gz"}},
        TableCase{"*.tar", {}}, TableCase{"报告.*", {"报告.TXT"}},
        TableCase{"?告.txt", {"报告.TXT"}}, TableCase{"REPORT", {"report"}},
        // Runs of stars: any "*" in the run makes it a "*", S alone stays S.
        TableCase{"**", kAll}, TableCase{"<*<", kAll},
        TableCase{"<<", {"README", "Makefile", "report", "a", "ab", "abc", ".", ".."}},
        TableCase{"", {}}, TableCase{"...", {}}, TableCase{"..", {}}));

struct NameCase {
    const char* pattern;
    const char* name;
    bool matches;
};

class WildcardNames : public testing::TestWithParam<NameCase> {};

TEST_P(WildcardNames, Matches) {
    EXPECT_EQ(Wildcard(GetParam().pattern).Matches(GetParam().name), GetParam().matches)
        << "pattern " << GetParam().pattern << " name " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WildcardNames,
    testing::Values(
        // Case is ignored one character at a time by simple upper-casing.
        NameCase{"ä*", "Äpfel.txt", true}, NameCase{"*.TXT", "notes.txt", true},
        NameCase{"straße", "STRAßE", true}, NameCase{"strasse", "straße", false},
        NameCase{"ΣΊΣΥΦΟΣ", "σίσυφος", true}, NameCase{"привет.*", "ПРИВЕТ.doc", true},
        // A "?" is one character, also a Chinese one or a four-byte one.
        NameCase{"?.txt", "报.txt", true}, NameCase{"?.txt", "😀.txt", true},
        NameCase{"??.txt", "😀.txt", true}, NameCase{"?", "报告", false},
        // Blanks inside a name are characters like others.
        NameCase{"my file.txt", "MY FILE.TXT", true}, NameCase{"my*", "my file.txt", true},
        NameCase{"* *", "my file.txt", true}, NameCase{"* *", "myfile.txt", false},
        // A "*" before "." (S) never takes the name's last dot, but may take earlier ones and
        // what follows the last one.
        NameCase{"*.txt", "a.b.txt", true}, NameCase{"*.b", "a.b.txt", false},
        NameCase{"*.*.txt", "a.b.txt", true}, NameCase{"*.", "a.", false},
        NameCase{"*.", "a.b", false}, NameCase{"x*.", "x.y", false},
        NameCase{"*.*.*", ".git", true}, NameCase{"*.*.*", " lead.txt", true},
        NameCase{"*.*.*", "Docs", true}, NameCase{"*.*.*", "a.b.c.d", true},
        NameCase{"<.<", "a.b", true}, NameCase{"<.<", "a.b.c", true}, NameCase{"<.<", "abc", false},
        NameCase{"*.<b", "a.bb", true}, NameCase{"<b", "a.b", false},
        // Bytes that are not UTF-8 compare as themselves, never with another byte.
        NameCase{"\xff*",
                 "\xff"
                 "abc",
                 true},
        NameCase{"\xfe*",
                 "\xff"
                 "abc",
                 false},
        NameCase{"?abc",
                 "\xff"
                 "abc",
                 true},
        NameCase{"*.txt", "bad\xc3.txt", true}, NameCase{"bad\xc3.*", "bad\xc3.txt", true},
        NameCase{"bad\xc3.*", "bad\xc4.txt", false}, NameCase{"\xe6\x8a", "\xe6\x8a", true},
        NameCase{"\xe6\x8a", "\xe6\x8b", false},
        // Overlong forms are bytes, not the letter they spell.
        NameCase{"\xc1\x81", "A", false}, NameCase{"\xc1\x81", "\xc1\x81", true},
        // "." and ".." as other names: both are matched as ".".
        NameCase{".", ".", false}, NameCase{"?", "..", true}, NameCase{"*.?", "..", true},
        NameCase{".?", "..", true}, NameCase{"..", "..", false}, NameCase{"*..", "..", true}));

// Patterns of 64 tokens and more run on the second path. A run of wildcards that starts right
// after the name's last dot (or at the start of a name without one) lies wholly behind that dot:
// its question marks move on before a star covers the rest.
TEST(WildcardLong, RunsThatStartBehindTheLastDot) {
    const std::string questions(64, '?');
    const struct {
        std::string pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {questions + "*", "abc", true},       {questions + "*", "", true},
        {questions + "*b", "abc", false},     {"a.?*b" + questions, "a.b", false},
        {"a.?*b" + questions, "a.xb", true},  {"a.?<b" + questions, "a.b", false},
        {"a.?<b" + questions, "a.xyb", true}, {"a.??*" + questions, "a.b", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Wildcard(c.pattern).Matches(c.name), c.matches)
            << "pattern " << c.pattern << " name " << c.name;
    }
}

// "*.txt" and its kind are settled by the name's last bytes where those are ASCII; elsewhere, and
// for letters that upper-case into ASCII ("ſ" is "S", "ı" is "I"), by the full rules. Names end
// in such characters, stray bytes, dots and blanks, against the reference.
TEST(WildcardSuffix, StarAndLettersAgreeWithTheReference) {
    const std::vector<std::string> letters = {"a", "T", "x", "s", "i", ".", " ", "1"};
    const std::vector<std::string> tails = {"a", "T", "x", "S",  "s",    "i",    "I", ".", " ",
                                            "ſ", "ı", "é", "报", "\xc3", "\xff", "1", ".."};
    std::mt19937 random(11);
    const auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    for (int i = 0; i < 3000 && !HasFailure(); ++i) {
        std::string pattern = std::vector<std::string>{"*", "<", "*."}[i % 3];
        for (int n = 1 + static_cast<int>(random() % 5); n > 0; --n) {
            pattern += pick(letters);
        }
        const Wildcard wildcard(pattern);
        for (int k = 0; k < 20; ++k) {
            std::string name;
            for (int n = static_cast<int>(random() % 8); n > 0; --n) {
                name += pick(tails);
            }
            if (k % 2 == 0) {
                name += pattern.substr(pattern.find_first_not_of("*<"));
            }
            EXPECT_EQ(wildcard.Matches(name), enginetest::ReferenceMatches(pattern, name))
                << "pattern [" << pattern << "] name [" << name << "]";
        }
    }
}

} // namespace
