#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// For sorting rows by one column: the key of each row, and the text of each key. Rows of one key
// show the same text; two keys may show the same text too. Rows and keys are numbered from 0.
// The texts come one of three ways, the first that is filled:
// - textOf and count: the text of key k, made when asked (into scratch or kept by the source);
//   threadSafeText says whether several threads may ask at once;
// - ends: key k is made[ends[k - 1], ends[k]), the texts written one after another;
// - texts: one view per key.
struct SortKeys {
    std::vector<std::uint32_t> ofRow; // empty: row r has key r
    std::uint32_t count = 0;
    std::function<std::string_view(std::uint32_t key, std::string& scratch)> textOf;
    bool threadSafeText = false;
    std::vector<std::uint32_t> ends;
    std::vector<std::string_view> texts;
    // Room for texts made for the sort; texts may point into it once it is filled.
    std::string made;

    std::uint32_t Keys() const {
        if (textOf)
            return count;
        return static_cast<std::uint32_t>(ends.empty() ? texts.size() : ends.size());
    }
};

// Rows kept by their owner as values (a name, a size, a time), whose cell texts are made only
// when a row is shown, sorted or read back: a list of a million of them costs a few integers a
// row. Rows are numbered from 0; column 0 is a row's own text.
class RowValues {
public:
    virtual ~RowValues() = default;
    // The text of a cell. It may lie in scratch.
    virtual std::string_view Text(std::uint32_t row, int column, std::string& scratch) const = 0;
    // Fills keys for sorting the rows 0 .. rows - 1 by a column.
    virtual void MakeSortKeys(int column, std::uint32_t rows, SortKeys& keys) const = 0;
    // Bytes held, for measurements.
    virtual std::size_t MemoryBytes() const { return 0; }
};

} // namespace base
