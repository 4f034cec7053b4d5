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
#include <stdexcept>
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

// Sort keys as bytes (no zero byte inside): the first sixteen packed in two integers, big end
// first, shorter keys padded with 0 (which sorts them first, as a prefix does); the rest, when
// there is a rest, in the arena of the keys' run, after its length. 24 bytes a key beside its rest.
struct Entry {
    std::uint64_t k0;
    std::uint64_t k1;
    std::uint32_t id;
    std::uint32_t rest; // 0: none; else 1 + its offset in the arena
};

std::span<const std::uint8_t> RestOf(const Entry& e, const std::uint8_t* arena) {
    const std::uint8_t* p = arena + (e.rest - 1);
    std::size_t length = 0;
    int shift = 0;
    while (*p & 0x80) {
        length |= std::size_t(*p++ & 0x7F) << shift;
        shift += 7;
    }
    length |= std::size_t(*p++) << shift;
    return {p, length};
}

int Compare(const Entry& a, const std::uint8_t* arenaA, const Entry& b,
            const std::uint8_t* arenaB) {
    if (a.k0 != b.k0)
        return a.k0 < b.k0 ? -1 : 1;
    if (a.k1 != b.k1)
        return a.k1 < b.k1 ? -1 : 1;
    if (a.rest == 0 || b.rest == 0)
        return a.rest == b.rest ? 0 : (a.rest == 0 ? -1 : 1);
    return CompareBytes(RestOf(a, arenaA), RestOf(b, arenaB));
}

// Compares an entry with a whole key.
int CompareWith(const Entry& e, const std::uint8_t* arena, std::span<const std::uint8_t> key) {
    std::array<std::uint8_t, 16> head{};
    for (int k = 0; k < 8; ++k) {
        head[k] = static_cast<std::uint8_t>(e.k0 >> (56 - 8 * k));
        head[8 + k] = static_cast<std::uint8_t>(e.k1 >> (56 - 8 * k));
    }
    std::size_t n = 16;
    while (e.rest == 0 && n > 0 && head[n - 1] == 0)
        --n;
    const int c = CompareBytes(std::span(head).first(n), key.first(std::min(n, key.size())));
    if (c != 0)
        return c;
    if (key.size() <= n)
        return key.size() == n && e.rest == 0 ? 0 : (key.size() < n || e.rest != 0 ? 1 : -1);
    if (e.rest == 0)
        return -1;
    return CompareBytes(RestOf(e, arena), key.subspan(16));
}

// Keys of one kind made by one thread: their entries and the arena of their rests.
struct KeyRun {
    std::vector<Entry> entries;
    std::vector<std::uint8_t> arena;

    void Add(std::uint32_t id, std::span<const std::uint8_t> key) {
        Entry e{0, 0, id, 0};
        for (std::size_t i = 0; i < 16; ++i) {
            const std::uint64_t b = i < key.size() ? key[i] : 0;
            if (i < 8)
                e.k0 = e.k0 << 8 | b;
            else
                e.k1 = e.k1 << 8 | b;
        }
        if (key.size() > 16) {
            if (arena.size() >= UINT32_MAX - key.size() - 10)
                throw std::length_error("sort keys too long");
            e.rest = static_cast<std::uint32_t>(arena.size() + 1);
            std::size_t n = key.size() - 16;
            while (n >= 0x80) {
                arena.push_back(static_cast<std::uint8_t>(n | 0x80));
                n >>= 7;
            }
            arena.push_back(static_cast<std::uint8_t>(n));
            arena.insert(arena.end(), key.begin() + 16, key.end());
        }
        entries.push_back(e);
    }
    void Release() {
        std::vector<Entry>().swap(entries);
        std::vector<std::uint8_t>().swap(arena);
    }
};

// A sorted stretch of one run's entries.
struct Span {
    const Entry* begin;
    const Entry* end;
    const std::uint8_t* arena;
};

// Walks the sorted spans in merged order without copying them: each entry in turn, with whether
// it equals the one before.
template <class Visit> void MergeWalk(std::vector<Span> spans, const Visit& visit) {
    const auto after = [](const Span& a, const Span& b) {
        return Compare(*a.begin, a.arena, *b.begin, b.arena) > 0;
    };
    std::erase_if(spans, [](const Span& s) { return s.begin == s.end; });
    std::make_heap(spans.begin(), spans.end(), after);
    const Entry* last = nullptr;
    const std::uint8_t* lastArena = nullptr;
    while (!spans.empty()) {
        std::pop_heap(spans.begin(), spans.end(), after);
        Span& s = spans.back();
        const bool equal = last && Compare(*last, lastArena, *s.begin, s.arena) == 0;
        visit(*s.begin, s.arena, equal);
        last = s.begin;
        lastArena = s.arena;
        if (++s.begin == s.end)
            spans.pop_back();
        else
            std::push_heap(spans.begin(), spans.end(), after);
    }
}

// Starts work(i) for i in 0 .. n - 1, each on a thread of its own but the first, which runs on
// the caller's; a thread that cannot be had leaves its work to the caller.
template <class Work> void RunAll(std::size_t n, const Work& work) {
    std::vector<std::thread> threads;
    std::vector<std::size_t> left;
    for (std::size_t i = 1; i < n; ++i) {
        try {
            threads.emplace_back(work, i);
        } catch (const std::system_error&) {
            left.push_back(i);
        }
    }
    if (n > 0)
        work(0);
    for (std::size_t i : left)
        work(i);
    for (std::thread& t : threads)
        t.join();
}

constexpr std::uint32_t kEqual = 0x80000000u; // in a merged order: equal to the one before

} // namespace

std::vector<std::uint32_t> CollationRanks(std::uint32_t count, const TextOf& textOf,
                                          bool threadSafe) {
    Collation& collation = CurrentCollation();
    const AsciiTable* table = collation.table ? &*collation.table : nullptr;
    if (count >= kEqual)
        throw std::length_error("too many texts to sort");

    // The keys are made in slices, one thread each, every thread with its own collator, when
    // the texts may be asked from several threads; else on this thread alone. Printable ASCII
    // takes the table's weights, the rest the collation's keys.
    const int cores = count < (1u << 15) ? 1 : std::min(UsableCores(), 8);
    const std::size_t slices = threadSafe ? static_cast<std::size_t>(cores) : 1;
    struct Slice {
        std::unique_ptr<SortKeys> keys;
        KeyRun ascii;
        KeyRun keyed;
        std::vector<std::uint32_t> empty;
    };
    std::vector<Slice> slice(slices);
    for (std::size_t i = 1; i < slices; ++i)
        slice[i].keys = std::make_unique<SortKeys>(collation.qlocale);
    const auto bounds = [&](std::size_t i) {
        return std::pair{static_cast<std::uint32_t>(std::uint64_t{count} * i / slices),
                         static_cast<std::uint32_t>(std::uint64_t{count} * (i + 1) / slices)};
    };
    const auto keysOf = [&](std::size_t i) -> SortKeys& {
        return i == 0 ? *collation.keys : *slice[i].keys;
    };
    RunAll(slices, [&](std::size_t i) {
        Slice& s = slice[i];
        SortKeys& keys = keysOf(i);
        std::string scratch;
        std::vector<std::uint8_t> weights;
        const auto [begin, end] = bounds(i);
        // Room for every key of the slice in the kind most take, so that the entries are never
        // copied to grow; the other kind, if it stays small, gives its room back after.
        (table ? s.ascii : s.keyed).entries.reserve(end - begin);
        for (std::uint32_t id = begin; id < end; ++id) {
            const std::string_view text = textOf(id, scratch);
            // The collator puts the empty text before every other, even before texts it
            // otherwise ignores entirely (a zero-width space): it is ranked apart.
            if (text.empty()) {
                s.empty.push_back(id);
            } else if (table && PrintableAscii(text)) {
                weights.resize(text.size());
                for (std::size_t k = 0; k < text.size(); ++k)
                    weights[k] = (*table)[static_cast<unsigned char>(text[k])];
                s.ascii.Add(id, weights);
            } else {
                s.keyed.Add(id, keys.Of(Shown(text)));
            }
        }
        for (KeyRun* run : {&s.ascii, &s.keyed}) {
            if (run->entries.size() < run->entries.capacity() / 2)
                run->entries.shrink_to_fit();
        }
    });
    std::size_t asciis = 0;
    std::size_t others = 0;
    for (const Slice& s : slice) {
        asciis += s.ascii.entries.size();
        others += s.keyed.entries.size();
    }
    // Where many texts need the collation's keys, the ASCII ones take them too: comparing the
    // two kinds costs a key each time, and a merge of many would cost more than the keys.
    if (others > 0 && others * 16 > asciis && asciis > 0) {
        RunAll(slices, [&](std::size_t i) {
            Slice& s = slice[i];
            SortKeys& keys = keysOf(i);
            std::string scratch;
            s.keyed.entries.reserve(s.keyed.entries.size() + s.ascii.entries.size());
            for (const Entry& e : s.ascii.entries) {
                const std::string_view text = textOf(e.id, scratch);
                s.keyed.Add(e.id,
                            keys.Of(QString::fromLatin1(text.data(), qsizetype(text.size()))));
            }
            s.ascii.Release();
        });
        others += asciis;
        asciis = 0;
    }

    // Each run sorted in stretches, one thread each; the stretches are then walked in merged
    // order, without a copy of the entries.
    std::vector<Span> asciiSpans;
    std::vector<Span> keyedSpans;
    const std::size_t pieces = std::max<std::size_t>(1, static_cast<std::size_t>(cores) / slices);
    for (Slice& s : slice) {
        for (auto [run, spans] :
             {std::pair{&s.ascii, &asciiSpans}, std::pair{&s.keyed, &keyedSpans}}) {
            const std::size_t n = run->entries.size();
            const std::size_t parts = n < (1u << 14) ? 1 : pieces;
            for (std::size_t p = 0; p < parts; ++p)
                spans->push_back({run->entries.data() + n * p / parts,
                                  run->entries.data() + n * (p + 1) / parts, run->arena.data()});
        }
    }
    std::vector<Span*> all;
    for (Span& sp : asciiSpans)
        all.push_back(&sp);
    for (Span& sp : keyedSpans)
        all.push_back(&sp);
    RunAll(all.size(), [&](std::size_t i) {
        Span& sp = *all[i];
        const std::uint8_t* arena = sp.arena;
        std::sort(
            const_cast<Entry*>(sp.begin), const_cast<Entry*>(sp.end),
            [arena](const Entry& a, const Entry& b) { return Compare(a, arena, b, arena) < 0; });
    });

    // Each kind in merged order: ids, with kEqual where a text equals the one before.
    std::vector<std::uint32_t> asciiOrder;
    asciiOrder.reserve(asciis);
    MergeWalk(asciiSpans, [&](const Entry& e, const std::uint8_t*, bool equal) {
        asciiOrder.push_back(e.id | (equal ? kEqual : 0));
    });
    for (Slice& s : slice)
        s.ascii.Release();
    std::vector<std::uint32_t> keyedOrder;
    // The keyed ones, when both kinds are there, also by where their keys lie (they are few).
    std::vector<Span> keyedAt;
    keyedOrder.reserve(others);
    MergeWalk(keyedSpans, [&](const Entry& e, const std::uint8_t* arena, bool equal) {
        keyedOrder.push_back(e.id | (equal ? kEqual : 0));
        if (asciis > 0)
            keyedAt.push_back({&e, &e + 1, arena});
    });

    std::vector<std::uint32_t> ranks(count, 0);
    std::uint32_t rank = 0;
    bool started = false;
    const auto place = [&](std::uint32_t ref, bool equal) {
        if (started && !equal)
            ++rank;
        ranks[ref & ~kEqual] = rank;
        started = true;
    };
    if (asciis == 0 || others == 0) {
        for (const std::uint32_t ref : asciis == 0 ? keyedOrder : asciiOrder)
            place(ref, (ref & kEqual) != 0);
    } else {
        // Each keyed text finds its place among the ASCII ones by galloping, so a few of them
        // cost a few comparisons each, and many cost no more than a plain merge.
        SortKeys& keys = *collation.keys;
        std::string scratch;
        const auto across = [&](std::size_t i, std::size_t j) {
            const std::string_view text = textOf(asciiOrder[i] & ~kEqual, scratch);
            const auto key = keys.Of(QString::fromLatin1(text.data(), qsizetype(text.size())));
            return -CompareWith(*keyedAt[j].begin, keyedAt[j].arena, key);
        };
        bool lastAscii = false;
        std::size_t lastAt = 0;
        const auto next = [&](bool ascii, std::size_t at) {
            const std::uint32_t ref = ascii ? asciiOrder[at] : keyedOrder[at];
            bool equal;
            if (!started)
                equal = false;
            else if (lastAscii == ascii)
                equal = (ref & kEqual) != 0;
            else
                equal = lastAscii ? across(lastAt, at) == 0 : across(at, lastAt) == 0;
            place(ref, equal);
            lastAscii = ascii;
            lastAt = at;
        };
        std::size_t a = 0;
        for (std::size_t r = 0; r < keyedOrder.size(); ++r) {
            // First index at or after a whose text sorts after r's.
            std::size_t lo = a;
            std::size_t step = 1;
            std::size_t hi = a;
            while (hi < asciiOrder.size() && across(hi, r) <= 0) {
                lo = hi + 1;
                hi = a + step;
                step *= 2;
            }
            hi = std::min(hi, asciiOrder.size());
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (across(mid, r) <= 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            for (; a < lo; ++a)
                next(true, a);
            next(false, r);
        }
        for (; a < asciiOrder.size(); ++a)
            next(true, a);
    }
    bool anyEmpty = false;
    for (const Slice& s : slice)
        anyEmpty = anyEmpty || !s.empty.empty();
    if (anyEmpty) {
        if (asciis + others > 0) {
            for (std::uint32_t id = 0; id < count; ++id)
                ++ranks[id];
        }
        for (const Slice& s : slice)
            for (std::uint32_t id : s.empty)
                ranks[id] = 0;
    }
    return ranks;
}

namespace {} // namespace

bool AsciiCollationTableInUse() {
    return CurrentCollation().table.has_value();
}

std::vector<std::uint32_t> CollationRanks(std::span<const std::string_view> texts) {
    return CollationRanks(
        static_cast<std::uint32_t>(texts.size()),
        [texts](std::uint32_t id, std::string&) { return texts[id]; }, true);
}

} // namespace toolkit
