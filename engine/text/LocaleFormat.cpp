#include "engine/text/LocaleFormat.h"

#include "engine/text/CivilDate.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <langinfo.h>
#include <sys/stat.h>

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace platform {

std::string DecimalSeparator() {
    const char* radix = nl_langinfo(RADIXCHAR);
    return (radix != nullptr && *radix != '\0') ? radix : ".";
}

std::string FormatFixed(double value) {
    std::string out;
    AppendFixed(out, value, DecimalSeparator());
    return out;
}

void AppendFixed(std::string& out, double value, std::string_view separator) {
    // std::round takes halves away from zero; whole hundredths keep the digits exact.
    const double hundredths = std::round(value * 100.0);
    char digits[64];
    if (std::fabs(hundredths) < 9.0e18) {
        // The list formats a million sizes: digits by to_chars rather than through printf.
        const long long cents = static_cast<long long>(hundredths);
        const unsigned long long magnitude =
            cents < 0 ? 0ull - static_cast<unsigned long long>(cents) : cents;
        if (cents < 0) {
            out += '-';
        }
        out.append(digits, std::to_chars(digits, digits + sizeof digits, magnitude / 100).ptr);
        out += separator;
        const unsigned long long fraction = magnitude % 100;
        out += static_cast<char>('0' + fraction / 10);
        out += static_cast<char>('0' + fraction % 10);
        return;
    }
    // Beyond the range of whole hundredths: the C library's own rounding is as good.
    std::snprintf(digits, sizeof digits, "%.2f", value);
    std::string text = digits;
    const std::size_t dot = text.find_first_not_of("-0123456789");
    if (dot != std::string::npos) {
        text.replace(dot, 1, separator);
    }
    out += text;
}

namespace {

// A list builder formats a million dates, and ICU's formatter costs microseconds a call. So the
// locale's two patterns are taken from ICU once, split into fields, and written here; ICU itself
// formats only what these fields cannot say (month names, other calendars or digits), which a
// check against ICU's own output finds when the patterns are loaded.

constexpr std::int64_t kDay = 86400;

enum class Field : unsigned char {
    Text,
    Year,
    Month,
    Day,
    Hour23, // H
    Hour12, // h
    Hour11, // K
    Hour24, // k
    Minute,
    Second,
    AmPm,
};

struct Token {
    Field field = Field::Text;
    int width = 0;
    std::string text; // of Field::Text
};

// A local date and time on the proleptic Gregorian calendar, as the C library counts it.
struct Moment {
    CivilDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// The time of day of so many seconds after midnight; the date is left unset.
Moment TimeOfDay(int second) {
    Moment m;
    m.hour = second / 3600;
    m.minute = second / 60 % 60;
    m.second = second % 60;
    return m;
}

Moment MomentOf(std::int64_t localSeconds) {
    const std::int64_t days = FloorDiv(localSeconds, kDay);
    Moment m = TimeOfDay(static_cast<int>(localSeconds - days * kDay));
    m.date = CivilFromDays(days);
    return m;
}

// The pattern letters written here, and the widest form of each that is: the wider forms of the
// month and the marker are names, and every wider form is left to ICU.
struct FieldLetter {
    char letter;
    Field field;
    int widest;
};
constexpr FieldLetter kFieldLetters[] = {
    {'y', Field::Year, 4},   {'M', Field::Month, 2},  {'L', Field::Month, 2},
    {'d', Field::Day, 2},    {'H', Field::Hour23, 2}, {'h', Field::Hour12, 2},
    {'K', Field::Hour11, 2}, {'k', Field::Hour24, 2}, {'m', Field::Minute, 2},
    {'s', Field::Second, 2}, {'a', Field::AmPm, 3},
};

bool FieldOf(char letter, int width, Field& field) {
    for (const FieldLetter& f : kFieldLetters) {
        if (f.letter == letter) {
            field = f.field;
            return width <= f.widest;
        }
    }
    return false;
}

// Splits an ICU date pattern into fields and literal text; false when it holds a field that is not
// written here. Letters are fields, text in single quotes is literal, two quotes are one quote.
bool Compile(std::string_view pattern, std::vector<Token>& tokens) {
    tokens.clear();
    std::string text;
    const auto flushText = [&] {
        if (!text.empty()) {
            tokens.push_back({Field::Text, 0, text});
            text.clear();
        }
    };
    bool quoted = false;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                text += '\'';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (quoted || !letter) {
            text += c;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < pattern.size() && pattern[end] == c) {
            ++end;
        }
        const int width = static_cast<int>(end - i);
        Field field = Field::Text;
        if (!FieldOf(c, width, field)) {
            return false;
        }
        flushText();
        tokens.push_back({field, width, {}});
        i = end;
    }
    flushText();
    return true;
}

// A date or a time being written: a few fields and short texts, far below this size (patterns
// that could reach it are left to ICU).
struct ShortText {
    static constexpr std::size_t kCapacity = 160;
    char bytes[kCapacity];
    std::size_t size = 0;

    void Put(std::string_view text) {
        std::memcpy(bytes + size, text.data(), text.size());
        size += text.size();
    }
    void PutNumber(std::int64_t value, int width) {
        char digits[24];
        int count = 0;
        std::uint64_t rest = static_cast<std::uint64_t>(value);
        do {
            digits[count++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        for (int i = count; i < width; ++i) {
            bytes[size++] = '0';
        }
        while (count > 0) {
            bytes[size++] = digits[--count];
        }
    }
    // A year before 1: the whole astronomical year with its sign, at least `width` digits.
    void PutSigned(std::int64_t value, int width) {
        if (value < 0) {
            bytes[size++] = '-';
            value = -value;
        }
        PutNumber(value, width);
    }
    std::string_view View() const { return {bytes, size}; }
};

struct Style {
    std::string locale; // the LC_TIME name this was made for
    // ICU's own formatters on a zone without offset (they are given local time): the check of the
    // compiled patterns and the way for what they cannot write.
    std::unique_ptr<icu::DateFormat> icuDate;
    std::unique_ptr<icu::DateFormat> icuTime;
    // For dates before year 1 when the patterns are left to ICU: see ProlepticDate.
    std::unique_ptr<icu::DateFormat> icuEarlyDate;
    int generation = 0; // of the test hook that leaves every date to ICU
    bool compiled = false;
    std::vector<Token> date;
    std::vector<Token> time;
    std::string am;
    std::string pm;
};

// The most a pattern can write: its texts, the longer marker, 20 digits a number.
std::size_t LongestText(const Style& style, const std::vector<Token>& tokens) {
    std::size_t most = 0;
    for (const Token& t : tokens) {
        most += t.field == Field::Text   ? t.text.size()
                : t.field == Field::AmPm ? std::max(style.am.size(), style.pm.size())
                                         : 20;
    }
    return most;
}

void Render(const Style& style, const std::vector<Token>& tokens, const Moment& m, ShortText& out) {
    for (const Token& t : tokens) {
        switch (t.field) {
        case Field::Text:
            out.Put(t.text);
            break;
        case Field::Year:
            // Before year 1 the two-digit form would lose the era: the year is written whole.
            if (m.date.year < 1) {
                out.PutSigned(m.date.year, t.width);
            } else {
                out.PutNumber(t.width == 2 ? m.date.year % 100 : m.date.year, t.width);
            }
            break;
        case Field::Month:
            out.PutNumber(m.date.month, t.width);
            break;
        case Field::Day:
            out.PutNumber(m.date.day, t.width);
            break;
        case Field::Hour23:
            out.PutNumber(m.hour, t.width);
            break;
        case Field::Hour12:
            out.PutNumber(m.hour % 12 == 0 ? 12 : m.hour % 12, t.width);
            break;
        case Field::Hour11:
            out.PutNumber(m.hour % 12, t.width);
            break;
        case Field::Hour24:
            out.PutNumber(m.hour == 0 ? 24 : m.hour, t.width);
            break;
        case Field::Minute:
            out.PutNumber(m.minute, t.width);
            break;
        case Field::Second:
            out.PutNumber(m.second, t.width);
            break;
        case Field::AmPm:
            out.Put(m.hour < 12 ? style.am : style.pm);
            break;
        }
    }
}

std::string IcuText(const icu::DateFormat& format, std::int64_t localSeconds) {
    icu::UnicodeString text;
    format.format(static_cast<UDate>(localSeconds) * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string PatternOf(const icu::DateFormat* format) {
    const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(format);
    if (simple == nullptr) {
        return {};
    }
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    std::string out;
    pattern.toUTF8String(out);
    return out;
}

icu::Locale IcuLocale(const std::string& name) {
    // "zh_CN.UTF-8", "de_DE@euro": ICU wants the language and the region.
    const std::string id = name.substr(0, name.find_first_of(".@"));
    if (id.empty() || id == "C" || id == "POSIX") {
        return icu::Locale::getRoot();
    }
    return icu::Locale(id.c_str());
}

// ICU writes the days before its Gregorian change (1582) on the Julian calendar, and years
// before 1 as years of an era: a clone of the date format on a Gregorian calendar without a
// change, its year letters turned into the signed astronomical year ("u"), writes them as the
// patterns' own fields do.
std::unique_ptr<icu::DateFormat> ProlepticDate(const icu::DateFormat& format,
                                               const icu::Locale& locale) {
    const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(&format);
    if (simple == nullptr) {
        return nullptr;
    }
    std::unique_ptr<icu::SimpleDateFormat> early(simple->clone());
    icu::UnicodeString pattern;
    early->toPattern(pattern);
    bool quoted = false;
    for (std::int32_t i = 0; i < pattern.length(); ++i) {
        if (pattern[i] == u'\'') {
            quoted = !quoted; // two quotes in a row toggle twice
        } else if (!quoted && pattern[i] == u'y') {
            pattern.setCharAt(i, u'u');
        }
    }
    early->applyPattern(pattern);
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(
        icu::TimeZone::createTimeZone("Etc/GMT"), locale, status);
    calendar->setGregorianChange(std::numeric_limits<double>::lowest(), status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    early->adoptCalendar(calendar.release());
    return early;
}

std::atomic<int> gIcuOnlyGeneration{0}; // odd: the test hook leaves every date to ICU

void LoadStyle(Style& style, const char* lcTime) {
    style = Style{};
    style.locale = lcTime;
    style.generation = gIcuOnlyGeneration.load(std::memory_order_relaxed);
    const icu::Locale locale = IcuLocale(style.locale);
    style.icuDate.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
    style.icuTime.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
    if (!style.icuDate || !style.icuTime) {
        // No locale data at all: the root forms.
        style.icuDate.reset();
        style.icuTime.reset();
        style.compiled = Compile("y-MM-dd", style.date) && Compile("HH:mm:ss", style.time);
        style.am = "AM";
        style.pm = "PM";
        return;
    }
    for (icu::DateFormat* format : {style.icuDate.get(), style.icuTime.get()}) {
        format->adoptTimeZone(icu::TimeZone::createTimeZone("Etc/GMT"));
    }
    style.compiled = Compile(PatternOf(style.icuDate.get()), style.date) &&
                     Compile(PatternOf(style.icuTime.get()), style.time) && !style.date.empty() &&
                     !style.time.empty();
    if (const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(style.icuTime.get())) {
        std::int32_t count = 0;
        const icu::UnicodeString* markers = simple->getDateFormatSymbols()->getAmPmStrings(count);
        if (count >= 2) {
            markers[0].toUTF8String(style.am);
            markers[1].toUTF8String(style.pm);
        } else {
            style.compiled = false;
        }
    }
    style.compiled = style.compiled && LongestText(style, style.date) <= ShortText::kCapacity &&
                     LongestText(style, style.time) <= ShortText::kCapacity;
    // Another calendar or other digits show only in the output: compare a few moments (one- and
    // two-digit fields, morning and afternoon) with ICU's own text.
    for (const std::int64_t probe : {1136171045LL, 1798049424LL, 943963209LL, 1286670600LL}) {
        if (!style.compiled) {
            break;
        }
        const Moment m = MomentOf(probe);
        ShortText date;
        ShortText time;
        Render(style, style.date, m, date);
        Render(style, style.time, m, time);
        style.compiled = date.View() == IcuText(*style.icuDate, probe) &&
                         time.View() == IcuText(*style.icuTime, probe);
    }
    if (style.generation % 2 != 0) {
        style.compiled = false;
    }
    if (!style.compiled) {
        style.icuEarlyDate = ProlepticDate(*style.icuDate, locale);
    }
}

// One local day's date text: a list holds many files of the same day.
struct DayText {
    std::int64_t day = 0; // local seconds at the start of the day
    bool has = false;
    std::string text;
};

// 0001-01-01 00:00:00, where ICU's calendar turns to years of an era.
constexpr std::int64_t kYearOne = -62135596800;
// The seconds ICU's calendars reach, about 5.8 million years either side of 1970.
constexpr std::int64_t kIcuEarliest = -184303902528000;
constexpr std::int64_t kIcuLatest = 183882168921600;

// The text of a local time: the date, and a blank and the time unless it is midnight. Days
// before year 1 are those of the proleptic Gregorian calendar, and their year is astronomical
// (0 is 1 BC) with its sign, so that the texts keep the order of the times.
void AppendDateTime(const Style& style, std::int64_t local, DayText& dayText, std::string& out) {
    const std::int64_t day = FloorDiv(local, kDay) * kDay;
    const bool midnight = local == day;
    if (!style.compiled) {
        const icu::DateFormat* date =
            local < kYearOne ? style.icuEarlyDate.get() : style.icuDate.get();
        // Past its calendar's range ICU would write the range's end.
        if (date == nullptr || local < kIcuEarliest || local > kIcuLatest) {
            return;
        }
        out += IcuText(*date, local);
        if (!midnight) {
            out += ' ';
            out += IcuText(*style.icuTime, local);
        }
        return;
    }
    if (!dayText.has || dayText.day != day) {
        ShortText date;
        Render(style, style.date, MomentOf(day), date);
        dayText.text.assign(date.View());
        dayText.day = day;
        dayText.has = true;
    }
    out += dayText.text;
    if (midnight) {
        return;
    }
    ShortText time;
    Render(style, style.time, TimeOfDay(static_cast<int>(local - day)), time);
    out += ' ';
    out += time.View();
}

// The time zone the cached offsets were found under. glibc keeps one copy of each abbreviation,
// so two zones with the same ones (Europe/Berlin and Europe/Paris) leave tzname's pointers and
// `timezone` as they were: the key is the zone itself, the TZ text or, with TZ unset, the file
// the C library reads then, known by the device, inode and time that glibc compares too.
struct ZoneKey {
    bool fromTz = false;
    std::string tz;
    dev_t fileDevice = 0;
    ino_t fileInode = 0;
    std::time_t fileModified = 0;
    std::int64_t nextFileCheck = INT64_MIN; // monotonic nanoseconds
    const char* names[2] = {nullptr, nullptr};
    long offset = 0;
};

constexpr char kZoneFile[] = "/etc/localtime";
// A file's status costs microseconds, a date tens of nanoseconds, and the window's thread asks
// for dates too: the file is looked at once a second at most, and a new system zone shows in
// the dates within that time.
constexpr std::int64_t kZoneFileCheckEvery = 1'000'000'000;

std::int64_t CoarseNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return now.tv_sec * std::int64_t{1'000'000'000} + now.tv_nsec;
}

std::atomic<std::int64_t (*)()> gZoneClock{&CoarseNow};
std::atomic<std::uint64_t> gZoneFileChecks{0};

// Whether the zone is another than the key's; the key then names the zone in force, and the C
// library has read it (localtime_r does not look at TZ again by itself).
bool ZoneChanged(ZoneKey& key) {
    bool changed = false;
    if (const char* tz = std::getenv("TZ")) {
        changed = !key.fromTz || key.tz != tz;
        if (changed) {
            key.fromTz = true;
            key.tz = tz;
        }
    } else if (const std::int64_t now = gZoneClock.load(std::memory_order_relaxed)();
               key.fromTz || now >= key.nextFileCheck) {
        gZoneFileChecks.fetch_add(1, std::memory_order_relaxed);
        struct stat file {};
        if (stat(kZoneFile, &file) != 0) {
            file = {};
        }
        changed = key.fromTz || file.st_dev != key.fileDevice || file.st_ino != key.fileInode ||
                  file.st_mtime != key.fileModified;
        key.fromTz = false;
        key.fileDevice = file.st_dev;
        key.fileInode = file.st_ino;
        key.fileModified = file.st_mtime;
        key.nextFileCheck = now + kZoneFileCheckEvery;
    }
    if (changed) {
        tzset();
    }
    changed =
        changed || key.names[0] != tzname[0] || key.names[1] != tzname[1] || key.offset != timezone;
    key.names[0] = tzname[0];
    key.names[1] = tzname[1];
    key.offset = timezone;
    return changed;
}

// What the thread last formatted: the style of its LC_TIME locale, the UTC offset over one local
// day, and that day's date text (a list holds many files of the same day).
struct DateCache {
    Style style;
    ZoneKey zone;
    std::int64_t offsetFrom = 1; // UTC seconds [offsetFrom, offsetTo) keep `offset`
    std::int64_t offsetTo = 0;
    std::int64_t offset = 0;
    // The local day (its start, UTC) of the last moment that missed: a second moment of it makes
    // that day worth checking, files of all different days are not.
    std::int64_t missedDay = 0;
    bool hasMissedDay = false;
    DayText date;
};

// Beyond this many seconds from 1970 the C library gives no local time (its year is an int), and
// a day's start could overflow.
constexpr std::int64_t kFarthest = std::int64_t{1} << 60;

bool OffsetAt(std::int64_t utcSeconds, std::int64_t& offset) {
    const std::time_t moment = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr) {
        return false;
    }
    offset = local.tm_gmtoff;
    return true;
}

bool LocalSeconds(DateCache& cache, std::int64_t utcSeconds, std::int64_t& local) {
    if (ZoneChanged(cache.zone)) {
        cache.offsetFrom = 1;
        cache.offsetTo = 0;
        cache.hasMissedDay = false;
    }
    if (utcSeconds < -kFarthest || utcSeconds > kFarthest) {
        return false;
    }
    if (utcSeconds < cache.offsetFrom || utcSeconds >= cache.offsetTo) {
        std::int64_t offset = 0;
        if (!OffsetAt(utcSeconds, offset)) {
            return false;
        }
        cache.offset = offset;
        cache.offsetFrom = utcSeconds;
        cache.offsetTo = utcSeconds + 1;
        // The offset holds for the whole local day when it holds at both its ends.
        const std::int64_t dayStart = FloorDiv(utcSeconds + offset, kDay) * kDay - offset;
        if (cache.hasMissedDay && cache.missedDay == dayStart) {
            std::int64_t atStart = 0;
            std::int64_t atEnd = 0;
            if (OffsetAt(dayStart, atStart) && OffsetAt(dayStart + kDay - 1, atEnd) &&
                atStart == offset && atEnd == offset) {
                cache.offsetFrom = dayStart;
                cache.offsetTo = dayStart + kDay;
            }
        }
        cache.missedDay = dayStart;
        cache.hasMissedDay = true;
    }
    local = utcSeconds + cache.offset;
    return true;
}

// The thread's cache, made for the current LC_TIME locale.
DateCache& Cache() {
    thread_local DateCache cache;
    const char* lcTime = std::setlocale(LC_TIME, nullptr);
    if (lcTime == nullptr) {
        lcTime = "C";
    }
    if (cache.style.locale != lcTime ||
        cache.style.generation != gIcuOnlyGeneration.load(std::memory_order_relaxed)) {
        LoadStyle(cache.style, lcTime);
        cache.date.has = false;
    }
    return cache;
}

} // namespace

bool FormatsDatesItself() {
    return Cache().style.compiled;
}

std::string FormatDefaultDateTime(std::int64_t unixSeconds) {
    DateCache& cache = Cache();
    std::int64_t local = 0;
    if (!LocalSeconds(cache, unixSeconds, local)) {
        return {};
    }
    std::string text;
    text.reserve(cache.date.text.size() + 24);
    AppendDateTime(cache.style, local, cache.date, text);
    return text;
}

struct DateTexts::Impl {
    Style style;
    // Offsets of the UTC days met so far: one offset for the whole day when it holds at both
    // ends, which is how the zones of the C library's data change (never twice in a day).
    static constexpr std::int64_t kVaries = INT64_MIN;
    std::int64_t lastDay = INT64_MIN;
    std::int64_t lastOffset = kVaries;
    std::unordered_map<std::int64_t, std::int64_t> dayOffsets;
    mutable DayText date;
};

DateTexts::DateTexts() : m(std::make_unique<Impl>()) {
    // The zone is read now, as FormatDefaultDateTime reads it for each call.
    DateCache& cache = Cache();
    if (ZoneChanged(cache.zone)) {
        cache.offsetFrom = 1;
        cache.offsetTo = 0;
        cache.hasMissedDay = false;
    }
    const char* lcTime = std::setlocale(LC_TIME, nullptr);
    LoadStyle(m->style, lcTime != nullptr ? lcTime : "C");
}

DateTexts::~DateTexts() = default;

std::int64_t DateTexts::Local(std::int64_t unixSeconds) {
    if (unixSeconds < -kFarthest || unixSeconds > kFarthest) {
        return kNoTime;
    }
    const std::int64_t day = FloorDiv(unixSeconds, kDay);
    if (day != m->lastDay) {
        const auto found = m->dayOffsets.find(day);
        if (found != m->dayOffsets.end()) {
            m->lastOffset = found->second;
        } else {
            std::int64_t atStart = 0;
            std::int64_t atEnd = 0;
            const bool whole = OffsetAt(day * kDay, atStart) &&
                               OffsetAt(day * kDay + kDay - 1, atEnd) && atStart == atEnd;
            m->lastOffset = whole ? atStart : Impl::kVaries;
            m->dayOffsets.emplace(day, m->lastOffset);
        }
        m->lastDay = day;
    }
    std::int64_t offset = m->lastOffset;
    if (offset == Impl::kVaries && !OffsetAt(unixSeconds, offset)) {
        return kNoTime;
    }
    return unixSeconds + offset;
}

void DateTexts::AppendText(std::int64_t local, std::string& out) const {
    if (local == kNoTime) {
        return;
    }
    AppendDateTime(m->style, local, m->date, out);
}

namespace hooks {

void SetZoneCheckClock(std::int64_t (*now)()) {
    gZoneClock.store(now != nullptr ? now : &CoarseNow, std::memory_order_relaxed);
}

std::uint64_t ZoneFileChecks() {
    return gZoneFileChecks.load(std::memory_order_relaxed);
}

void LeaveDatesToIcu(bool icuOnly) {
    int generation = gIcuOnlyGeneration.load(std::memory_order_relaxed);
    if ((generation % 2 != 0) != icuOnly) {
        gIcuOnlyGeneration.store(generation + 1, std::memory_order_relaxed);
    }
}

} // namespace hooks

} // namespace platform
