// Micro-benchmarks of the wildcard matcher on typical names.

#include "engine/platform/Wildcard.h"

#include <benchmark/benchmark.h>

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

// A pasted pattern of 32,767 "*" over a folder of 20,000 names: runs of stars collapse, so this
// costs what "*" costs. One iteration is the whole folder.
void LongStarRun(benchmark::State& state) {
    std::vector<std::string> names;
    names.reserve(20000);
    for (std::size_t i = 0; i < 20000; ++i) {
        names.push_back(kNames[i % kNames.size()] + std::to_string(i));
    }
    const std::string pattern(32767, '*');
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
BENCHMARK(LongStarRun)->Unit(benchmark::kMillisecond);

void Compile(benchmark::State& state) {
    for (auto _ : state) {
        platform::Wildcard wildcard("*.txt");
        benchmark::DoNotOptimize(wildcard);
    }
}
BENCHMARK(Compile);

} // namespace
