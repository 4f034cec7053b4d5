#include "toolkit/Collation.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#if VESPRA_HAVE_ICU
#include <unicode/ucol.h>
#endif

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

using TextOf = std::function<std::string_view(std::uint32_t)>;

// Sort keys as bytes (no zero byte inside), sorted fast: the first sixteen bytes packed in two
// integers, big end first, shorter keys padded with 0; the rest in one arena.
class PackedKeys {
public:
    void Add(std::uint32_t id, const std::uint8_t* bytes, std::size_t n) {
        Entry e{0, 0, static_cast<std::uint32_t>(m_tails.size()), static_cast<std::uint32_t>(n),
                id};
        for (std::size_t i = 0; i < 16; ++i) {
            const std::uint64_t b = i < n ? bytes[i] : 0;
            if (i < 8)
                e.k0 = e.k0 << 8 | b;
            else
                e.k1 = e.k1 << 8 | b;
        }
        if (n > 16)
            m_tails.insert(m_tails.end(), bytes + 16, bytes + n);
        m_entries.push_back(e);
    }
    bool Fits(std::size_t n) const { return n <= UINT32_MAX && m_tails.size() <= UINT32_MAX - n; }
    void Reserve(std::size_t n) { m_entries.reserve(n); }
    void Sort() {
        std::sort(m_entries.begin(), m_entries.end(),
                  [this](const Entry& a, const Entry& b) { return Compare(a, b) < 0; });
    }
    std::size_t Size() const { return m_entries.size(); }
    std::uint32_t Id(std::size_t i) const { return m_entries[i].id; }
    int Compare(std::size_t i, std::size_t j) const { return Compare(m_entries[i], m_entries[j]); }
    // Compares entry i with a whole key.
    int CompareWith(std::size_t i, const std::uint8_t* key, std::size_t n) const {
        std::uint8_t bytes[16];
        const Entry& e = m_entries[i];
        for (int k = 0; k < 8; ++k) {
            bytes[k] = static_cast<std::uint8_t>(e.k0 >> (56 - 8 * k));
            bytes[8 + k] = static_cast<std::uint8_t>(e.k1 >> (56 - 8 * k));
        }
        const std::size_t head = std::min<std::size_t>(e.length, 16);
        const int c = std::memcmp(bytes, key, std::min(head, n));
        if (c != 0)
            return c < 0 ? -1 : 1;
        if (head < 16 || n <= 16)
            return e.length == n ? 0 : (e.length < n ? -1 : 1);
        const std::size_t m = std::min<std::size_t>(e.length, n) - 16;
        const int d = std::memcmp(m_tails.data() + e.rest, key + 16, m);
        if (d != 0)
            return d < 0 ? -1 : 1;
        return e.length == n ? 0 : (e.length < n ? -1 : 1);
    }

private:
    struct Entry {
        std::uint64_t k0;
        std::uint64_t k1;
        std::uint32_t rest;   // offset of bytes 16.. in the arena
        std::uint32_t length; // in bytes
        std::uint32_t id;
    };
    int Compare(const Entry& a, const Entry& b) const {
        if (a.k0 != b.k0)
            return a.k0 < b.k0 ? -1 : 1;
        if (a.k1 != b.k1)
            return a.k1 < b.k1 ? -1 : 1;
        if (a.length <= 16 || b.length <= 16)
            return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
        const std::size_t n = std::min(a.length, b.length) - 16;
        const int c = std::memcmp(m_tails.data() + a.rest, m_tails.data() + b.rest, n);
        if (c != 0)
            return c < 0 ? -1 : 1;
        return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
    }

    std::vector<Entry> m_entries;
    std::vector<std::uint8_t> m_tails;
};

// Sort keys as bytes for texts that are not printable ASCII. Each source is used only once a
// probe shows that its keys order texts exactly as the collator does.
class KeySource {
public:
    virtual ~KeySource() = default;
    // The key, without zero bytes; valid until the next call.
    virtual const std::vector<std::uint8_t>& Key(const QString& text) = 0;
};

// The C locale's comparison: code by code after case folding, as QString compares ignoring
// case (a low surrogate after a high one stands for the whole folded code point).
class FoldedKeys : public KeySource {
public:
    const std::vector<std::uint8_t>& Key(const QString& text) override {
        m_result.clear();
        char32_t last = 0;
        for (const QChar c : text) {
            char32_t v = c.unicode();
            if (QChar::isLowSurrogate(v) && QChar::isHighSurrogate(last))
                v = QChar::surrogateToUcs4(static_cast<char16_t>(last), static_cast<char16_t>(v));
            last = c.unicode();
            v = QChar::toCaseFolded(v);
            // Seven bits a byte, plus one: the order stays and no byte is zero.
            m_result.push_back(static_cast<std::uint8_t>(1 + (v >> 14)));
            m_result.push_back(static_cast<std::uint8_t>(1 + ((v >> 7) & 0x7F)));
            m_result.push_back(static_cast<std::uint8_t>(1 + (v & 0x7F)));
        }
        return m_result;
    }

private:
    std::vector<std::uint8_t> m_result;
};

#if VESPRA_HAVE_ICU
// The collation's own sort keys, from the library that the collator itself uses, set up as
// the collator sets itself up.
class IcuKeys : public KeySource {
public:
    explicit IcuKeys(const QLocale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        const QByteArray name = locale.bcp47Name().replace('-', '_').toLatin1();
        m_collator = ucol_open(name.constData(), &status);
        if (U_FAILURE(status)) {
            Close();
            return;
        }
        ucol_setAttribute(m_collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
        ucol_setAttribute(m_collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
        ucol_setAttribute(m_collator, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
        ucol_setAttribute(m_collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
        if (U_FAILURE(status))
            Close();
    }
    ~IcuKeys() { Close(); }
    IcuKeys(const IcuKeys&) = delete;
    IcuKeys& operator=(const IcuKeys&) = delete;

    bool Usable() const { return m_collator != nullptr; }

    // The key without its terminating zero.
    const std::vector<std::uint8_t>& Key(const QString& text) override {
        const auto* chars = reinterpret_cast<const UChar*>(text.constData());
        const auto length = static_cast<std::int32_t>(text.size());
        if (m_key.size() < 64)
            m_key.resize(64);
        std::int32_t need = ucol_getSortKey(m_collator, chars, length, m_key.data(),
                                            static_cast<std::int32_t>(m_key.size()));
        if (need > static_cast<std::int32_t>(m_key.size())) {
            m_key.resize(static_cast<std::size_t>(need));
            need = ucol_getSortKey(m_collator, chars, length, m_key.data(), need);
        }
        m_result.assign(m_key.begin(), m_key.begin() + std::max(0, need - 1));
        return m_result;
    }

private:
    void Close() {
        if (m_collator)
            ucol_close(m_collator);
        m_collator = nullptr;
    }

    UCollator* m_collator = nullptr;
    std::vector<std::uint8_t> m_key;
    std::vector<std::uint8_t> m_result;
};

#endif

// Texts on which keys and collator must agree, pair by pair, before the keys are trusted.
bool Agrees(KeySource& source, const QCollator& collator) {
    const char* const probe[] = {"",
                                 "a",
                                 "A",
                                 "b",
                                 "B",
                                 "z",
                                 "0",
                                 "9",
                                 "10",
                                 " ",
                                 "_",
                                 "-",
                                 ".",
                                 "~",
                                 "a-b",
                                 "ab",
                                 "a b",
                                 "é",
                                 "É",
                                 "e",
                                 "E",
                                 "è",
                                 "ê",
                                 "f",
                                 "e\xcc\x81",
                                 "ä",
                                 "Ä",
                                 "ae",
                                 "æ",
                                 "ß",
                                 "ss",
                                 "SS",
                                 "ø",
                                 "ñ",
                                 "n",
                                 "ç",
                                 "c",
                                 "ch",
                                 "h",
                                 "i",
                                 "ı",
                                 "İ",
                                 "ö",
                                 "o",
                                 "œ",
                                 "å",
                                 "aa",
                                 "ü",
                                 "u",
                                 "y",
                                 "报告",
                                 "文档",
                                 "照片",
                                 "会议记录",
                                 "目录",
                                 "中文",
                                 "数据",
                                 "a报告",
                                 "报告a",
                                 "报告_1.txt",
                                 "Résumé",
                                 "resume",
                                 "naïve café",
                                 "naive cafe",
                                 "α",
                                 "Ω",
                                 "ω",
                                 "я",
                                 "Я",
                                 "а",
                                 "ア",
                                 "あ",
                                 "カ",
                                 "한국",
                                 "ｆ",
                                 "Ｆ",
                                 "①",
                                 "½",
                                 "\xef\xbf\xbd",
                                 "\xef\xbf\xbd"
                                 "a",
                                 "😀",
                                 "€",
                                 "$",
                                 "Ⅻ",
                                 "ﬁ",
                                 "fi",
                                 "\xe2\x80\x8b",
                                 "a\xe2\x80\x8b"
                                 "b"};
    std::vector<QString> texts;
    std::vector<std::vector<std::uint8_t>> keys;
    for (const char* p : probe) {
        texts.push_back(QString::fromUtf8(p));
        keys.push_back(source.Key(texts.back()));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = 0; j < texts.size(); ++j) {
            // The empty text is ranked on its own (below), as the collator compares it.
            if (texts[i].isEmpty() || texts[j].isEmpty())
                continue;
            const int a = collator.compare(texts[i], texts[j]);
            const std::size_t n = std::min(keys[i].size(), keys[j].size());
            int b = n == 0 ? 0 : std::memcmp(keys[i].data(), keys[j].data(), n);
            if (b == 0 && keys[i].size() != keys[j].size())
                b = keys[i].size() < keys[j].size() ? -1 : 1;
            if ((a < 0) != (b < 0) || (a == 0) != (b == 0))
                return false;
        }
    }
    return true;
}

// What one locale's collation allows: the ASCII table, the collation's keys, or neither.
struct Accelerators {
    QString locale;
    std::unique_ptr<AsciiTable> table;
    std::unique_ptr<KeySource> keys;
};

Accelerators& AcceleratorsFor(const QCollator& collator) {
    static Accelerators cached;
    static bool built = false;
    const QString name = collator.locale().name();
    if (!built || name != cached.locale) {
        cached.locale = name;
        cached.table = BuildTable(collator);
        cached.keys.reset();
#if VESPRA_HAVE_ICU
        auto icu = std::make_unique<IcuKeys>(collator.locale());
        if (icu->Usable() && Agrees(*icu, collator))
            cached.keys = std::move(icu);
#endif
        if (!cached.keys) {
            auto folded = std::make_unique<FoldedKeys>();
            if (Agrees(*folded, collator))
                cached.keys = std::move(folded);
        }
        built = true;
    }
    return cached;
}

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
    // The collator puts the empty text before everything, even before texts that it otherwise
    // ignores entirely (a zero-width space): so do we.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (shown[a].isEmpty() != shown[b].isEmpty())
            return shown[a].isEmpty();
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

// Two sorted runs and how to compare across and within them, merged into ranks. Each text of
// the second run finds its place in the first by galloping, so a few of them cost a few
// comparisons each, and many cost no more than a plain merge.
struct Runs {
    std::size_t firstSize = 0;
    std::size_t secondSize = 0;
    std::function<std::uint32_t(std::size_t)> firstId;
    std::function<std::uint32_t(std::size_t)> secondId;
    std::function<bool(std::size_t, std::size_t)> firstEqual;  // neighbours in the first run
    std::function<bool(std::size_t, std::size_t)> secondEqual; // neighbours in the second run
    std::function<int(std::size_t, std::size_t)> across;       // first i against second j
};

std::vector<std::uint32_t> MergeRanks(std::uint32_t count, const Runs& runs) {
    struct Item {
        bool first;
        std::size_t at;
    };
    std::vector<Item> merged;
    merged.reserve(runs.firstSize + runs.secondSize);
    std::size_t a = 0;
    for (std::size_t r = 0; r < runs.secondSize; ++r) {
        // First index at or after a whose text sorts after r's.
        std::size_t lo = a;
        std::size_t step = 1;
        std::size_t hi = a;
        while (hi < runs.firstSize && runs.across(hi, r) <= 0) {
            lo = hi + 1;
            hi = a + step;
            step *= 2;
        }
        hi = std::min(hi, runs.firstSize);
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (runs.across(mid, r) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (; a < lo; ++a)
            merged.push_back({true, a});
        merged.push_back({false, r});
    }
    for (; a < runs.firstSize; ++a)
        merged.push_back({true, a});

    std::vector<std::uint32_t> ranks(count, 0);
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        const Item& c = merged[i];
        if (i > 0) {
            const Item& p = merged[i - 1];
            bool equal;
            if (p.first && c.first)
                equal = runs.firstEqual(p.at, c.at);
            else if (!p.first && !c.first)
                equal = runs.secondEqual(p.at, c.at);
            else
                equal = p.first ? runs.across(p.at, c.at) == 0 : runs.across(c.at, p.at) == 0;
            if (!equal)
                ++rank;
        }
        ranks[c.first ? runs.firstId(c.at) : runs.secondId(c.at)] = rank;
    }
    return ranks;
}

} // namespace

bool AsciiCollationTableInUse() {
    return AcceleratorsFor(MakeCollator()).table != nullptr;
}

bool CollationKeysInUse() {
    return AcceleratorsFor(MakeCollator()).keys != nullptr;
}

std::vector<std::uint32_t> CollationRanksSlow(std::uint32_t count, const TextOf& text) {
    const QCollator collator = MakeCollator();
    if (collator.locale().language() == QLocale::C) {
        // There the collator's sort keys are plain bytes, case and all, unlike its comparison.
        std::vector<QString> shown;
        shown.reserve(count);
        for (std::uint32_t id = 0; id < count; ++id)
            shown.push_back(Shown(text(id)));
        std::vector<std::uint32_t> order(count);
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return collator.compare(shown[a], shown[b]) < 0;
        });
        std::vector<std::uint32_t> ranks(count, 0);
        std::uint32_t rank = 0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i > 0 && collator.compare(shown[order[i - 1]], shown[order[i]]) != 0)
                ++rank;
            ranks[order[i]] = rank;
        }
        return ranks;
    }
    std::vector<std::uint32_t> ids(count);
    std::iota(ids.begin(), ids.end(), 0u);
    const Collated sorted = SortCollated(collator, std::move(ids), text);
    std::vector<std::uint32_t> ranks(count, 0);
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < sorted.ids.size(); ++i) {
        if (i > 0 && (sorted.keys[i - 1].compare(sorted.keys[i]) != 0 ||
                      sorted.shown[i - 1].isEmpty() != sorted.shown[i].isEmpty()))
            ++rank;
        ranks[sorted.ids[i]] = rank;
    }
    return ranks;
}

std::vector<std::uint32_t> CollationRanks(std::uint32_t count, const TextOf& text) {
    const QCollator collator = MakeCollator();
    Accelerators& fast = AcceleratorsFor(collator);
    const AsciiTable* table = fast.table.get();
    KeySource* keys = fast.keys.get();
    if (!table && !keys)
        return CollationRanksSlow(count, text);

    // Printable ASCII by the table's weights; the rest by the collation's keys or, without
    // them, the collator's own sort keys.
    PackedKeys ascii;
    PackedKeys keyed;
    std::vector<std::uint32_t> others;
    std::vector<std::uint8_t> weights;
    if (table)
        ascii.Reserve(count);
    // The collator puts the empty text before every other, even before texts it otherwise
    // ignores entirely (a zero-width space): it is ranked apart.
    std::vector<std::uint32_t> empty;
    for (std::uint32_t id = 0; id < count; ++id) {
        const std::string_view s = text(id);
        if (s.empty()) {
            empty.push_back(id);
            continue;
        }
        if (table && PrintableAscii(s) && ascii.Fits(s.size())) {
            weights.resize(s.size());
            for (std::size_t i = 0; i < s.size(); ++i)
                weights[i] = table->weight[static_cast<unsigned char>(s[i])];
            ascii.Add(id, weights.data(), weights.size());
            continue;
        }
        if (keys) {
            const std::vector<std::uint8_t>& key = keys->Key(Shown(s));
            if (keyed.Fits(key.size())) {
                keyed.Add(id, key.data(), key.size());
                continue;
            }
        }
        others.push_back(id);
    }
    ascii.Sort();
    keyed.Sort();
    const Collated rest = SortCollated(collator, std::move(others), text);

    const auto asciiShown = [&](std::size_t i) {
        const std::string_view s = text(ascii.Id(i));
        return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
    };
    const auto withEmpty = [&empty](std::vector<std::uint32_t> ranks) {
        if (!empty.empty()) {
            for (auto& r : ranks)
                ++r;
            for (std::uint32_t id : empty)
                ranks[id] = 0;
        }
        return ranks;
    };
    // Runs: keyed texts into the ASCII ones, or the collated rest into those.
    std::vector<std::uint32_t> ranks;
    Runs runs;
    runs.firstSize = ascii.Size();
    runs.firstId = [&](std::size_t i) { return ascii.Id(i); };
    runs.firstEqual = [&](std::size_t i, std::size_t j) { return ascii.Compare(i, j) == 0; };
    runs.secondSize = keyed.Size();
    runs.secondId = [&](std::size_t i) { return keyed.Id(i); };
    runs.secondEqual = [&](std::size_t i, std::size_t j) { return keyed.Compare(i, j) == 0; };
    runs.across = [&](std::size_t i, std::size_t j) {
        const std::vector<std::uint8_t>& key = keys->Key(asciiShown(i));
        return -keyed.CompareWith(j, key.data(), key.size());
    };
    if (rest.ids.empty()) {
        if (keyed.Size() == 0) {
            ranks.assign(count, 0);
            std::uint32_t rank = 0;
            for (std::size_t i = 0; i < ascii.Size(); ++i) {
                if (i > 0 && ascii.Compare(i - 1, i) != 0)
                    ++rank;
                ranks[ascii.Id(i)] = rank;
            }
            return withEmpty(std::move(ranks));
        }
        return withEmpty(MergeRanks(count, runs));
    }
    // The collator's own keys (no faster keys for these texts): compare by the collator.
    if (keyed.Size() == 0) {
        runs.secondSize = rest.ids.size();
        runs.secondId = [&](std::size_t i) { return rest.ids[i]; };
        runs.secondEqual = [&](std::size_t i, std::size_t j) {
            return rest.keys[i].compare(rest.keys[j]) == 0 &&
                   rest.shown[i].isEmpty() == rest.shown[j].isEmpty();
        };
        runs.across = [&](std::size_t i, std::size_t j) {
            return collator.compare(asciiShown(i), rest.shown[j]);
        };
        return withEmpty(MergeRanks(count, runs));
    }
    // All three (a text too long for the packed keys): rank them all with the collator.
    return CollationRanksSlow(count, text);
}

} // namespace toolkit
