#pragma once

#include "base/RowSource.h"
#include "toolkit/StringPool.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace toolkit {

// Rows given as texts, a row's own text and then its sub-items one by one, for a ListView filled
// a row at a time (a report of a few rows, the tests). Each cell is the id of its text in its
// column's pool, so repeated texts (folders, types) are stored once. Rows are numbered from 0.
class TextRows : public base::RowValues {
public:
    // A row whose own text is text; its number.
    std::uint32_t Add(std::string_view text);
    // Appends the next sub-item to a row; the column it went to, or 0 when the row takes no more.
    int AddSubItem(std::uint32_t row, std::string_view text);
    void Reserve(std::size_t rows);
    std::uint32_t Count() const { return static_cast<std::uint32_t>(m_subItems.size()); }

    std::string_view Text(std::uint32_t row, int column, std::string& scratch) const override;
    void MakeSortKeys(int column, std::uint32_t rows, base::SortKeys& keys) const override;
    std::size_t MemoryBytes() const override;

private:
    std::uint32_t CellId(std::uint32_t row, int column) const {
        const auto& cells = m_cells[static_cast<std::size_t>(column)];
        return row < cells.size() ? cells[row] : 0;
    }

    std::vector<StringPool> m_pools;                 // per column
    std::vector<std::vector<std::uint32_t>> m_cells; // per column: row -> text id
    std::vector<std::uint8_t> m_subItems;            // per row: sub-items added so far
};

} // namespace toolkit
