// Micro-benchmarks of the wildcard matcher on typical names.

#include "engine/match/Wildcard.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kNames = {
    "report_1234.txt", "image_55.jpeg",    "报告_77.TXT", "Makefile", "archive.tar.gz",
    "notes.md",        "with space 3.pdf", ".profile",    "a..b",     "module_999999.cpp"};

void Match(benchmark::State& state, const char* pattern) {
    const platform::Wildcard wildcard(pattern);
    std::size_t matched = 0;
    for (auto _ : state) {
        for (const std::string& name : kNames) {
            matched += wildcard.Matches(name);
        }
    }
    benchmark::DoNotOptimize(matched);
    state.SetItemsProcessed(static_cast<long long>(state.iterations() * kNames.size()));
}

BENCHMARK_CAPTURE(Match, star_dot_star, "*.*");
BENCHMARK_CAPTURE(Match, star_txt, "*.txt");
BENCHMARK_CAPTURE(Match, question_marks, "??????.txt");
BENCHMARK_CAPTURE(Match, prefix, "report*.*");
BENCHMARK_CAPTURE(Match, chinese, "报告*");

// A folder of 20,000 names, each a typical name with a number; with `width`, each name is
// padded in front to that many bytes (255: the longest a name can be).
std::vector<std::string> FolderNames(std::size_t width = 0) {
    std::vector<std::string> names;
    names.reserve(20000);
    for (std::size_t i = 0; i < 20000; ++i) {
        std::string name = kNames[i % kNames.size()] + std::to_string(i);
        if (name.size() < width) {
            name.insert(0, width - name.size(), 'x');
        }
        names.push_back(name);
    }
    return names;
}

// A pasted pattern over a folder of 20,000 names; one iteration is the whole folder, the
// pattern's rewrite included. The window paints between blocks of 1,024 names, so a folder must
// cost well under 100 ms, whatever the pattern.
void LongPattern(benchmark::State& state, const std::string& pattern, std::size_t width = 0) {
    const std::vector<std::string> names = FolderNames(width);
    std::size_t matched = 0;
    for (auto _ : state) {
        const platform::Wildcard wildcard(pattern);
        for (const std::string& name : names) {
            matched += wildcard.Matches(name);
        }
    }
    benchmark::DoNotOptimize(matched);
    state.SetItemsProcessed(static_cast<long long>(state.iterations() * names.size()));
}

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// 32,767 characters drawn from every kind of token: the five wildcards, dots and letters.
std::string MixedPattern(unsigned seed) {
    const std::string pieces = "?*<>\".abcrt";
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < 32767) {
        text += pieces[random() % pieces.size()];
    }
    return text;
}

BENCHMARK_CAPTURE(LongPattern, stars, std::string(32767, '*'))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LongPattern, question_marks, std::string(32767, '?'))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LongPattern, star_question, Repeat("*?", 16383))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LongPattern, dos_forms, Repeat("<>\"", 10922))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LongPattern, mixed, MixedPattern(1))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LongPattern, mixed_2, MixedPattern(2))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LongPattern, star_question_txt, Repeat("*?", 16380) + ".txt")
    ->Unit(benchmark::kMillisecond);
// The same over names of 255 bytes.
BENCHMARK_CAPTURE(LongPattern, stars_255, std::string(32767, '*'), 255)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LongPattern, question_marks_255, std::string(32767, '?'), 255)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LongPattern, star_question_255, Repeat("*?", 16383), 255)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LongPattern, mixed_255, MixedPattern(1), 255)->Unit(benchmark::kMillisecond);

void Compile(benchmark::State& state) {
    for (auto _ : state) {
        platform::Wildcard wildcard("*.txt");
        benchmark::DoNotOptimize(wildcard);
    }
}
BENCHMARK(Compile);

} // namespace
