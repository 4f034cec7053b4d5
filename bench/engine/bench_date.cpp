// Micro-benchmarks of the list's date text: the locale's patterns written by hand, beside ICU's
// own formatter called for every date.

#include "engine/text/LocaleFormat.h"

#include <benchmark/benchmark.h>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A tree made in one go: the files of one afternoon. And files of any day of thirty years.
std::vector<std::int64_t> Moments(bool sameDay) {
    // The fixed seed gives every call with the same sameDay the same moments, so timings can be
    // compared between runs and between formatters.
    std::mt19937_64 random(42);
    std::uniform_int_distribution<std::int64_t> spread(0, sameDay ? 6 * 3600 : 30LL * 365 * 86400);
    // With TZ set by SetUp, 1797919824 is 14:10:24 in Shanghai; six hours more at most reaches
    // 20:10:24, so no moment crosses midnight into another date.
    const std::int64_t from = sameDay ? 1797919824 : 946684800;
    std::vector<std::int64_t> moments(4096);
    for (std::int64_t& m : moments) {
        m = from + spread(random);
    }
    return moments;
}

void SetUp(const char* locale) {
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    // A locale that is not installed yields null and leaves the previous one in force; aborting
    // keeps a result from being reported under the wrong locale's name.
    if (std::setlocale(LC_TIME, locale) == nullptr) {
        std::abort();
    }
}

void Ours(benchmark::State& state, const char* locale, bool sameDay) {
    SetUp(locale);
    const std::vector<std::int64_t> moments = Moments(sameDay);
    std::size_t i = 0;
    for (auto _ : state) {
        std::string text = platform::FormatDefaultDateTime(moments[i++ % moments.size()]);
        benchmark::DoNotOptimize(text);
    }
    state.counters["by_hand"] = platform::FormatsDatesItself();
    state.SetItemsProcessed(state.iterations());
}

void Icu(benchmark::State& state, const char* locale) {
    SetUp(locale);
    const icu::Locale where(locale);
    // Built once, outside the timed loop, so only formatting and the conversion to UTF-8 are
    // measured.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kShort, icu::DateFormat::kMedium, where));
    const std::vector<std::int64_t> moments = Moments(true);
    std::size_t i = 0;
    for (auto _ : state) {
        icu::UnicodeString text;
        // UDate counts milliseconds since the epoch, while the moments are in seconds.
        format->format(static_cast<UDate>(moments[i++ % moments.size()]) * 1000.0, text);
        std::string out;
        text.toUTF8String(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(Ours, zh_CN_same_day, "zh_CN.UTF-8", true);
BENCHMARK_CAPTURE(Ours, zh_CN_any_day, "zh_CN.UTF-8", false);
BENCHMARK_CAPTURE(Ours, en_US_same_day, "en_US.UTF-8", true);
BENCHMARK_CAPTURE(Ours, en_US_any_day, "en_US.UTF-8", false);
BENCHMARK_CAPTURE(Ours, C_same_day, "C", true);
// Takes the same locale and moments as zh_CN_same_day, which is the row to compare it with.
BENCHMARK_CAPTURE(Icu, zh_CN_icu_per_call, "zh_CN.UTF-8");

} // namespace
