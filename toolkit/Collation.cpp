#include "toolkit/Collation.h"

#include <QLocale>
#include <QString>

#include <unicode/ucol.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace toolkit {

namespace {

QString Shown(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool PrintableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

int CompareBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const std::size_t n = std::min(a.size(), b.size());
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// One locale's collation as sort keys: bytes without a zero, compared as bytes, shorter first.
// Every locale but C takes the collation library's own keys, with the settings QCollator gives
// it. In the C locale QCollator compares UTF-16 codes after case folding (a low surrogate after
// a high one standing for the whole folded code point), and so do these keys.
class SortKeys {
public:
    explicit SortKeys(const QLocale& locale) {
        if (locale.language() == QLocale::C)
            return;
        UErrorCode status = U_ZERO_ERROR;
        const QByteArray name = locale.bcp47Name().replace('-', '_').toLatin1();
        m_collator.reset(ucol_open(name.constData(), &status));
        ucol_setAttribute(m_collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
        ucol_setAttribute(m_collator.get(), UCOL_STRENGTH, UCOL_SECONDARY, &status);
        ucol_setAttribute(m_collator.get(), UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
        ucol_setAttribute(m_collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
        // Without the library's data the list still sorts, by the C locale's keys.
        if (U_FAILURE(status))
            m_collator.reset();
    }

    // Valid until the next call.
    std::span<const std::uint8_t> Of(const QString& text) {
        if (!m_collator)
            return Folded(text);
        const auto* chars = reinterpret_cast<const UChar*>(text.constData());
        const auto length = static_cast<std::int32_t>(text.size());
        if (m_key.size() < 64)
            m_key.resize(64);
        std::int32_t need = ucol_getSortKey(m_collator.get(), chars, length, m_key.data(),
                                            static_cast<std::int32_t>(m_key.size()));
        if (need > static_cast<std::int32_t>(m_key.size())) {
            m_key.resize(static_cast<std::size_t>(need));
            need = ucol_getSortKey(m_collator.get(), chars, length, m_key.data(), need);
        }
        // Without its terminating zero.
        return {m_key.data(), static_cast<std::size_t>(std::max(0, need - 1))};
    }

private:
    // The codes that take one, two and three bytes: below kOne, kTwo and kThree.
    static constexpr char32_t kOne = 0x7F;
    static constexpr char32_t kTwo = kOne + 0x40 * 0x80;
    static constexpr char32_t kThree = kTwo + 0x20 * 0x80 * 0x80;

    std::span<const std::uint8_t> Folded(const QString& text) {
        m_key.clear();
        char32_t last = 0;
        for (const QChar c : text) {
            char32_t v = c.unicode();
            if (QChar::isLowSurrogate(v) && QChar::isHighSurrogate(last))
                v = QChar::surrogateToUcs4(static_cast<char16_t>(last), static_cast<char16_t>(v));
            last = c.unicode();
            v = QChar::toCaseFolded(v);
            // As few bytes as the code needs, the first saying how many: the order stays, no
            // byte is zero, and no code's bytes begin another's. Seven bits a following byte.
            if (v < kOne) {
                m_key.push_back(static_cast<std::uint8_t>(1 + v));
                continue;
            }
            if (v < kTwo) {
                const char32_t w = v - kOne;
                m_key.push_back(static_cast<std::uint8_t>(0x80 + (w >> 7)));
            } else if (v < kThree) {
                const char32_t w = v - kTwo;
                m_key.push_back(static_cast<std::uint8_t>(0xC0 + (w >> 14)));
                m_key.push_back(static_cast<std::uint8_t>(1 + ((w >> 7) & 0x7F)));
            } else {
                const char32_t w = v - kThree;
                m_key.push_back(0xE0);
                m_key.push_back(static_cast<std::uint8_t>(1 + ((w >> 14) & 0x7F)));
                m_key.push_back(static_cast<std::uint8_t>(1 + ((w >> 7) & 0x7F)));
            }
            const char32_t w = v < kTwo ? v - kOne : v < kThree ? v - kTwo : v - kThree;
            m_key.push_back(static_cast<std::uint8_t>(1 + (w & 0x7F)));
        }
        return m_key;
    }

    struct Close {
        void operator()(UCollator* c) const { ucol_close(c); }
    };
    std::unique_ptr<UCollator, Close> m_collator;
    std::vector<std::uint8_t> m_key;
};

// Per-character weights of printable ASCII under one collation, when that collation orders
// such texts character by character (no contractions, no ignorable punctuation).
using AsciiTable = std::array<std::uint8_t, 128>;

int TableCompare(const AsciiTable& t, std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int wa = t[static_cast<unsigned char>(a[i])];
        const int wb = t[static_cast<unsigned char>(b[i])];
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::vector<std::string> Probe() {
    std::vector<std::string> probe;
    for (int a = 0x20; a <= 0x7E; ++a)
        probe.emplace_back(1, char(a));
    for (int a = 0x20; a <= 0x7E; ++a)
        for (int b = 0x20; b <= 0x7E; ++b)
            probe.push_back(std::string{char(a), char(b)});
    // A few longer ones, so that an ignorable character in the middle shows up.
    for (const char* s : {"a-b", "ab", "a b", "a_b", "a.b", "a~b", "aa", "ab-", "abc", "a-c"})
        probe.emplace_back(s);
    return probe;
}

std::optional<AsciiTable> BuildTable(SortKeys& keys) {
    std::vector<std::vector<std::uint8_t>> single(128);
    std::vector<int> chars(0x7F - 0x20);
    std::iota(chars.begin(), chars.end(), 0x20);
    for (int c : chars) {
        const auto key = keys.Of(QString(QChar(c)));
        single[static_cast<std::size_t>(c)].assign(key.begin(), key.end());
    }
    const auto byKey = [&](int a, int b) {
        return CompareBytes(single[static_cast<std::size_t>(a)],
                            single[static_cast<std::size_t>(b)]);
    };
    std::stable_sort(chars.begin(), chars.end(), [&](int a, int b) { return byKey(a, b) < 0; });
    AsciiTable table{};
    int weight = 1;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (i > 0 && byKey(chars[i - 1], chars[i]) != 0)
            ++weight;
        table[static_cast<std::size_t>(chars[i])] = static_cast<std::uint8_t>(weight);
    }
    // The table must order every probe exactly as the collation does, ties included.
    std::vector<std::string> probe = Probe();
    std::stable_sort(probe.begin(), probe.end(), [&](const std::string& a, const std::string& b) {
        return TableCompare(table, a, b) < 0;
    });
    std::vector<std::uint8_t> previous;
    for (std::size_t i = 0; i < probe.size(); ++i) {
        const auto key = keys.Of(QString::fromLatin1(probe[i]));
        if (i > 0) {
            const int byTable = TableCompare(table, probe[i - 1], probe[i]);
            const int byCollation = CompareBytes(previous, key);
            if ((byTable == 0) != (byCollation == 0) || byCollation > 0)
                return std::nullopt;
        }
        previous.assign(key.begin(), key.end());
    }
    return table;
}

// The current locale's keys and ASCII table, made once per locale.
struct Collation {
    QString locale;
    QLocale qlocale;
    std::unique_ptr<SortKeys> keys;
    std::optional<AsciiTable> table;
};

Collation& CurrentCollation() {
    static Collation cached;
    const QLocale locale;
    if (!cached.keys || locale.name() != cached.locale) {
        cached.locale = locale.name();
        cached.qlocale = locale;
        cached.keys = std::make_unique<SortKeys>(locale);
        cached.table = BuildTable(*cached.keys);
    }
    return cached;
}

// The cores this thread may run on (a process pinned to two has two).
int UsableCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Runs both, the first on a thread of its own; false (neither run) when no thread can be had.
template <class First, class Second> bool RunBeside(const First& first, const Second& second) {
    std::thread beside;
    try {
        beside = std::thread(first);
    } catch (const std::system_error&) {
        return false;
    }
    second();
    beside.join();
    return true;
}

// Sort keys as bytes (no zero byte inside), sorted fast: the first sixteen bytes packed in two
// integers, big end first, shorter keys padded with 0; the rest in one arena.
class PackedKeys {
public:
    void Add(std::uint32_t id, std::span<const std::uint8_t> key) {
        Entry e{0, 0, m_tails.size(), static_cast<std::uint32_t>(key.size()), id};
        for (std::size_t i = 0; i < 16; ++i) {
            const std::uint64_t b = i < key.size() ? key[i] : 0;
            if (i < 8)
                e.k0 = e.k0 << 8 | b;
            else
                e.k1 = e.k1 << 8 | b;
        }
        if (key.size() > 16)
            m_tails.insert(m_tails.end(), key.begin() + 16, key.end());
        m_entries.push_back(e);
    }
    void Reserve(std::size_t n) { m_entries.reserve(n); }
    // Takes the keys of other after its own.
    void Append(PackedKeys&& other) {
        const std::size_t base = m_tails.size();
        m_tails.insert(m_tails.end(), other.m_tails.begin(), other.m_tails.end());
        const std::size_t first = m_entries.size();
        m_entries.insert(m_entries.end(), other.m_entries.begin(), other.m_entries.end());
        for (std::size_t i = first; i < m_entries.size(); ++i)
            m_entries[i].rest += base;
        other = PackedKeys();
    }
    // Sorted on up to 2^depth threads.
    void Sort(int depth) { SortRange(m_entries.begin(), m_entries.end(), depth); }
    std::size_t Size() const { return m_entries.size(); }
    std::uint32_t Id(std::size_t i) const { return m_entries[i].id; }
    bool Equal(std::size_t i, std::size_t j) const {
        return Compare(m_entries[i], m_entries[j]) == 0;
    }
    // Compares entry i with a whole key.
    int CompareWith(std::size_t i, std::span<const std::uint8_t> key) const {
        const Entry& e = m_entries[i];
        std::array<std::uint8_t, 16> head{};
        for (int k = 0; k < 8; ++k) {
            head[k] = static_cast<std::uint8_t>(e.k0 >> (56 - 8 * k));
            head[8 + k] = static_cast<std::uint8_t>(e.k1 >> (56 - 8 * k));
        }
        const std::size_t n = std::min<std::size_t>(e.length, 16);
        const int c = CompareBytes(std::span(head).first(n), key.first(std::min(n, key.size())));
        if (c != 0 || e.length <= 16 || key.size() <= 16)
            return c != 0 ? c : (e.length == key.size() ? 0 : (e.length < key.size() ? -1 : 1));
        return CompareBytes(Tail(e), key.subspan(16));
    }

private:
    struct Entry;
    using Iterator = std::vector<Entry>::iterator;
    void SortRange(Iterator begin, Iterator end, int depth) {
        const auto less = [this](const Entry& a, const Entry& b) { return Compare(a, b) < 0; };
        if (depth <= 0 || end - begin < 1 << 14) {
            std::sort(begin, end, less);
            return;
        }
        const Iterator middle = begin + (end - begin) / 2;
        if (!RunBeside([&] { SortRange(begin, middle, depth - 1); },
                       [&] { SortRange(middle, end, depth - 1); })) {
            std::sort(begin, end, less);
            return;
        }
        std::inplace_merge(begin, middle, end, less);
    }

    struct Entry {
        std::uint64_t k0;
        std::uint64_t k1;
        std::size_t rest;     // offset of bytes 16.. in the arena
        std::uint32_t length; // in bytes
        std::uint32_t id;
    };
    std::span<const std::uint8_t> Tail(const Entry& e) const {
        return {m_tails.data() + e.rest, e.length - std::size_t{16}};
    }
    int Compare(const Entry& a, const Entry& b) const {
        if (a.k0 != b.k0)
            return a.k0 < b.k0 ? -1 : 1;
        if (a.k1 != b.k1)
            return a.k1 < b.k1 ? -1 : 1;
        if (a.length <= 16 || b.length <= 16)
            return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
        return CompareBytes(Tail(a), Tail(b));
    }

    std::vector<Entry> m_entries;
    std::vector<std::uint8_t> m_tails;
};

// Two sorted runs merged into ranks; across(i, j) compares the first run's i with the second
// run's j. Each text of the second run finds its place in the first by galloping, so a few of
// them cost a few comparisons each, and many cost no more than a plain merge.
template <class Across>
std::vector<std::uint32_t> MergeRanks(std::size_t count, const PackedKeys& first,
                                      const PackedKeys& second, const Across& across) {
    // Texts are ranked in merged order, each against the one before it.
    std::vector<std::uint32_t> ranks(count, 0);
    std::uint32_t rank = 0;
    bool started = false;
    bool lastFirst = false;
    std::size_t lastAt = 0;
    const auto rankNext = [&](bool isFirst, std::size_t at) {
        if (started) {
            bool equal;
            if (lastFirst == isFirst)
                equal = (isFirst ? first : second).Equal(lastAt, at);
            else
                equal = lastFirst ? across(lastAt, at) == 0 : across(at, lastAt) == 0;
            if (!equal)
                ++rank;
        }
        ranks[isFirst ? first.Id(at) : second.Id(at)] = rank;
        started = true;
        lastFirst = isFirst;
        lastAt = at;
    };
    std::size_t a = 0;
    for (std::size_t r = 0; r < second.Size(); ++r) {
        // First index at or after a whose text sorts after r's.
        std::size_t lo = a;
        std::size_t step = 1;
        std::size_t hi = a;
        while (hi < first.Size() && across(hi, r) <= 0) {
            lo = hi + 1;
            hi = a + step;
            step *= 2;
        }
        hi = std::min(hi, first.Size());
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (across(mid, r) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (; a < lo; ++a)
            rankNext(true, a);
        rankNext(false, r);
    }
    for (; a < first.Size(); ++a)
        rankNext(true, a);
    return ranks;
}

} // namespace

bool AsciiCollationTableInUse() {
    return CurrentCollation().table.has_value();
}

std::vector<std::uint32_t> CollationRanks(std::span<const std::string_view> texts) {
    Collation& collation = CurrentCollation();
    const AsciiTable* table = collation.table ? &*collation.table : nullptr;

    // Printable ASCII by the table's weights, the rest by the collation's keys. Where many texts
    // need the collation's keys, the ASCII ones take them too: comparing the two kinds costs a
    // key each time, and a merge of many would cost more than the keys.
    std::size_t others = 0;
    std::size_t asciis = 0;
    if (table) {
        for (const std::string_view s : texts) {
            if (!s.empty())
                ++(PrintableAscii(s) ? asciis : others);
        }
    }
    const bool useTable = table && others * 16 <= asciis;

    // The keys are made in slices, one thread each, every thread with its own collator.
    const int cores = texts.size() < (1u << 15) ? 1 : std::min(UsableCores(), 8);
    struct Slice {
        std::unique_ptr<SortKeys> keys;
        PackedKeys ascii;
        PackedKeys keyed;
        std::vector<std::uint32_t> empty;
    };
    std::vector<Slice> slices(static_cast<std::size_t>(cores));
    for (std::size_t i = 1; i < slices.size(); ++i)
        slices[i].keys = std::make_unique<SortKeys>(collation.qlocale);
    const auto make = [&](std::size_t sliceIndex) {
        Slice& slice = slices[sliceIndex];
        SortKeys& keys = sliceIndex == 0 ? *collation.keys : *slice.keys;
        const std::size_t begin = texts.size() * sliceIndex / slices.size();
        const std::size_t end = texts.size() * (sliceIndex + 1) / slices.size();
        std::vector<std::uint8_t> weights;
        for (std::size_t id = begin; id < end; ++id) {
            const std::string_view s = texts[id];
            // The collator puts the empty text before every other, even before texts it
            // otherwise ignores entirely (a zero-width space): it is ranked apart.
            if (s.empty()) {
                slice.empty.push_back(static_cast<std::uint32_t>(id));
            } else if (useTable && PrintableAscii(s)) {
                weights.resize(s.size());
                for (std::size_t i = 0; i < s.size(); ++i)
                    weights[i] = (*table)[static_cast<unsigned char>(s[i])];
                slice.ascii.Add(static_cast<std::uint32_t>(id), weights);
            } else {
                slice.keyed.Add(static_cast<std::uint32_t>(id), keys.Of(Shown(s)));
            }
        }
    };
    std::vector<std::thread> threads;
    std::size_t started = 1;
    for (; started < slices.size(); ++started) {
        try {
            threads.emplace_back(make, started);
        } catch (const std::system_error&) {
            break;
        }
    }
    make(0);
    for (std::thread& t : threads)
        t.join();
    // Slices no thread could be had for.
    for (std::size_t i = started; i < slices.size(); ++i)
        make(i);

    PackedKeys ascii;
    PackedKeys keyed;
    std::vector<std::uint32_t> empty;
    for (Slice& slice : slices) {
        ascii.Append(std::move(slice.ascii));
        keyed.Append(std::move(slice.keyed));
        empty.insert(empty.end(), slice.empty.begin(), slice.empty.end());
    }
    int depth = 0;
    while ((2 << depth) <= cores)
        ++depth;
    ascii.Sort(depth);
    keyed.Sort(depth);

    SortKeys& keys = *collation.keys;
    std::vector<std::uint32_t> ranks =
        MergeRanks(texts.size(), ascii, keyed, [&](std::size_t i, std::size_t j) {
            const std::string_view s = texts[ascii.Id(i)];
            const auto key = keys.Of(QString::fromLatin1(s.data(), qsizetype(s.size())));
            return -keyed.CompareWith(j, key);
        });
    if (!empty.empty()) {
        for (auto& r : ranks)
            ++r;
        for (std::uint32_t id : empty)
            ranks[id] = 0;
    }
    return ranks;
}

} // namespace toolkit
