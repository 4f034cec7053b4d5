#include "WildcardReference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Pieces that exercise every rule: wildcards, dots, blanks, letters of both cases, several-byte
// characters and bytes that are not UTF-8.
const std::vector<std::string> kPieces = {"a", "A",  "b",    ".",    ".",        "*",
                                          "?", "<",  ">",    "\"",   " ",        "ä",
                                          "Ä", "报", "\xff", "\xc3", "\xe6\x8a", "ß"};

std::string RandomText(std::mt19937& random, std::size_t maxPieces) {
    std::uniform_int_distribution<std::size_t> length(0, maxPieces);
    std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
    std::string text;
    for (std::size_t n = length(random); n > 0; --n) {
        text += kPieces[piece(random)];
    }
    return text;
}

TEST(WildcardRandom, AgreesWithTheReferenceOnManyInputs) {
    std::mt19937 random(20240611);
    for (int i = 0; i < 50000; ++i) {
        const std::string pattern = RandomText(random, 8);
        std::string name = RandomText(random, 10);
        // Names hold no wildcard characters most of the time, but the matcher must survive them.
        const std::string input = pattern + "\n" + name;
        ASSERT_TRUE(enginetest::CheckWildcardInput(input))
            << "pattern [" << pattern << "] name [" << name << "]";
    }
}

TEST(WildcardRandom, SurvivesRandomBytesAndLongInputs) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 20000; ++i) {
        std::string input(static_cast<std::size_t>(byte(random) % 64), '\0');
        for (char& c : input) {
            c = static_cast<char>(byte(random));
        }
        ASSERT_TRUE(enginetest::CheckWildcardInput(input));
    }
    // Many stars against a long name that almost matches: stays quick, as the set-of-states
    // matcher is linear in the name.
    const std::string stars = std::string(200, '*') + "b\n" + std::string(4000, 'a');
    EXPECT_TRUE(enginetest::CheckWildcardInput(stars));
}

} // namespace
