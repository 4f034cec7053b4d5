#include "toolkit/Collation.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <numeric>

namespace toolkit {

namespace {

QCollator MakeCollator() {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    collator.setIgnorePunctuation(false);
    return collator;
}

QString Shown(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool PrintableAscii(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E)
            return false;
    }
    return true;
}

// Per-character weights of printable ASCII under one collation, or none when that collation
// does not order such texts character by character (contractions, ignorable punctuation).
struct AsciiTable {
    std::array<std::uint8_t, 128> weight{};
};

std::vector<std::string> Probe() {
    std::vector<std::string> probe;
    probe.emplace_back();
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

int TableCompare(const AsciiTable& t, std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int wa = t.weight[static_cast<unsigned char>(a[i])];
        const int wb = t.weight[static_cast<unsigned char>(b[i])];
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::unique_ptr<AsciiTable> BuildTable(const QCollator& collator) {
    std::vector<int> chars(0x7F - 0x20);
    std::iota(chars.begin(), chars.end(), 0x20);
    const auto single = [](int c) { return QString(QChar(c)); };
    std::stable_sort(chars.begin(), chars.end(),
                     [&](int a, int b) { return collator.compare(single(a), single(b)) < 0; });
    auto table = std::make_unique<AsciiTable>();
    int weight = 1;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const int cmp = i == 0 ? 0 : collator.compare(single(chars[i - 1]), single(chars[i]));
        if (i > 0 && cmp != 0)
            ++weight;
        table->weight[static_cast<std::size_t>(chars[i])] = static_cast<std::uint8_t>(weight);
    }
    // The table must order every probe exactly as the collation does, ties included.
    std::vector<std::string> probe = Probe();
    std::stable_sort(probe.begin(), probe.end(), [&](const std::string& a, const std::string& b) {
        return TableCompare(*table, a, b) < 0;
    });
    QString previous = Shown(probe[0]);
    for (std::size_t i = 1; i < probe.size(); ++i) {
        const QString current = Shown(probe[i]);
        const int byTable = TableCompare(*table, probe[i - 1], probe[i]);
        const int byCollator = collator.compare(previous, current);
        if ((byTable == 0) != (byCollator == 0) || byCollator > 0)
            return nullptr;
        previous = current;
    }
    return table;
}

const AsciiTable* TableFor(const QCollator& collator) {
    static QString cachedLocale;
    static std::unique_ptr<AsciiTable> cached;
    static bool built = false;
    const QString name = collator.locale().bcp47Name();
    if (!built || name != cachedLocale) {
        cached = BuildTable(collator);
        cachedLocale = name;
        built = true;
    }
    return cached.get();
}

using TextOf = std::function<std::string_view(std::uint32_t)>;

// Sorted ids of texts that need the collation itself, with their sort keys.
struct Collated {
    std::vector<std::uint32_t> ids;
    std::vector<QCollatorSortKey> keys; // in the order of ids after sorting
    std::vector<QString> shown;
};

Collated SortCollated(const QCollator& collator, std::vector<std::uint32_t> ids,
                      const TextOf& text) {
    Collated out;
    std::vector<QCollatorSortKey> keys;
    std::vector<QString> shown;
    keys.reserve(ids.size());
    shown.reserve(ids.size());
    for (std::uint32_t id : ids) {
        shown.push_back(Shown(text(id)));
        keys.push_back(collator.sortKey(shown.back()));
    }
    std::vector<std::uint32_t> order(ids.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return keys[a].compare(keys[b]) < 0;
    });
    out.ids.reserve(ids.size());
    out.keys.reserve(ids.size());
    out.shown.reserve(ids.size());
    for (std::uint32_t i : order) {
        out.ids.push_back(ids[i]);
        out.keys.push_back(keys[i]);
        out.shown.push_back(std::move(shown[i]));
    }
    return out;
}

// A printable ASCII text as its weights: the first sixteen in two integers, big end first
// (shorter texts pad with 0, which no character weighs), the rest in an arena.
struct AsciiEntry {
    std::uint64_t k0;
    std::uint64_t k1;
    std::uint32_t rest;   // offset of weights 16.. in the arena
    std::uint32_t length; // in characters
    std::uint32_t id;
};

} // namespace

bool AsciiCollationTableInUse() {
    return TableFor(MakeCollator()) != nullptr;
}

std::vector<std::uint32_t> CollationRanksSlow(std::uint32_t count, const TextOf& text) {
    const QCollator collator = MakeCollator();
    std::vector<std::uint32_t> ids(count);
    std::iota(ids.begin(), ids.end(), 0u);
    const Collated sorted = SortCollated(collator, std::move(ids), text);
    std::vector<std::uint32_t> ranks(count, 0);
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < sorted.ids.size(); ++i) {
        if (i > 0 && sorted.keys[i - 1].compare(sorted.keys[i]) != 0)
            ++rank;
        ranks[sorted.ids[i]] = rank;
    }
    return ranks;
}

std::vector<std::uint32_t> CollationRanks(std::uint32_t count, const TextOf& text) {
    const QCollator collator = MakeCollator();
    const AsciiTable* table = TableFor(collator);
    if (!table)
        return CollationRanksSlow(count, text);

    std::vector<AsciiEntry> ascii;
    std::vector<std::uint8_t> tails; // weights past the sixteenth, of all ASCII texts
    std::vector<std::uint32_t> others;
    ascii.reserve(count);
    for (std::uint32_t id = 0; id < count; ++id) {
        const std::string_view s = text(id);
        if (!PrintableAscii(s) || s.size() > UINT32_MAX || tails.size() > UINT32_MAX - s.size()) {
            others.push_back(id);
            continue;
        }
        AsciiEntry e{0, 0, static_cast<std::uint32_t>(tails.size()),
                     static_cast<std::uint32_t>(s.size()), id};
        for (std::size_t i = 0; i < 16; ++i) {
            const std::uint64_t w =
                i < s.size() ? table->weight[static_cast<unsigned char>(s[i])] : 0;
            if (i < 8)
                e.k0 = e.k0 << 8 | w;
            else
                e.k1 = e.k1 << 8 | w;
        }
        for (std::size_t i = 16; i < s.size(); ++i)
            tails.push_back(table->weight[static_cast<unsigned char>(s[i])]);
        ascii.push_back(e);
    }
    const auto asciiCompare = [&tails](const AsciiEntry& a, const AsciiEntry& b) {
        if (a.k0 != b.k0)
            return a.k0 < b.k0 ? -1 : 1;
        if (a.k1 != b.k1)
            return a.k1 < b.k1 ? -1 : 1;
        if (a.length <= 16 || b.length <= 16)
            return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
        const std::size_t n = std::min(a.length, b.length) - 16;
        const int c = std::memcmp(tails.data() + a.rest, tails.data() + b.rest, n);
        if (c != 0)
            return c < 0 ? -1 : 1;
        return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
    };
    std::sort(ascii.begin(), ascii.end(),
              [&](const AsciiEntry& a, const AsciiEntry& b) { return asciiCompare(a, b) < 0; });
    const Collated rest = SortCollated(collator, std::move(others), text);

    // Merge: each collated text finds its place among the ASCII ones by galloping, so a few
    // of them cost a few comparisons each, and many cost no more than a plain merge.
    const auto asciiVsShown = [&](std::size_t i, const QString& s) {
        return collator.compare(
            QString::fromLatin1(text(ascii[i].id).data(),
                                static_cast<qsizetype>(text(ascii[i].id).size())),
            s);
    };
    struct Item {
        std::uint32_t id;
        bool isAscii;
        std::uint32_t at; // index in ascii or in rest
    };
    std::vector<Item> merged;
    merged.reserve(std::size_t{count});
    std::size_t a = 0;
    for (std::size_t r = 0; r < rest.ids.size(); ++r) {
        const QString& s = rest.shown[r];
        // First ASCII index at or after a whose text sorts after s.
        std::size_t lo = a;
        std::size_t step = 1;
        std::size_t hi = a;
        while (hi < ascii.size() && asciiVsShown(hi, s) <= 0) {
            lo = hi + 1;
            hi = a + step;
            step *= 2;
        }
        hi = std::min(hi, ascii.size());
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (asciiVsShown(mid, s) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (; a < lo; ++a)
            merged.push_back({ascii[a].id, true, static_cast<std::uint32_t>(a)});
        merged.push_back({rest.ids[r], false, static_cast<std::uint32_t>(r)});
    }
    for (; a < ascii.size(); ++a)
        merged.push_back({ascii[a].id, true, static_cast<std::uint32_t>(a)});

    std::vector<std::uint32_t> ranks(count, 0);
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        if (i > 0) {
            const Item& p = merged[i - 1];
            const Item& c = merged[i];
            bool equal;
            if (p.isAscii && c.isAscii) {
                equal = asciiCompare(ascii[p.at], ascii[c.at]) == 0;
            } else if (!p.isAscii && !c.isAscii) {
                equal = rest.keys[p.at].compare(rest.keys[c.at]) == 0;
            } else {
                const Item& asc = p.isAscii ? p : c;
                const Item& oth = p.isAscii ? c : p;
                equal = asciiVsShown(asc.at, rest.shown[oth.at]) == 0;
            }
            if (!equal)
                ++rank;
        }
        ranks[merged[i].id] = rank;
    }
    return ranks;
}

} // namespace toolkit
