/*
 * Keeps a table of texts by column: each column pairs a StringPool with a list of cell ids, and
 * m_subItems tells how far each row is filled. Add starts a row in column 0, and AddSubItem puts
 * the next text one column further, creating columns when first needed. Reads go from row and
 * column to an id and then to the pool, which gives the empty text for a cell never set.
 */
#include "toolkit/TextRows.h"

#include <algorithm>
#include <limits>

namespace toolkit {

std::uint32_t TextRows::Add(std::string_view text) {
    if (m_pools.empty()) {
        m_pools.emplace_back();
        m_cells.emplace_back();
    }
    const auto row = static_cast<std::uint32_t>(m_subItems.size());
    m_cells[0].push_back(m_pools[0].Intern(text));
    m_subItems.push_back(0);
    return row;
}

int TextRows::AddSubItem(std::uint32_t row, std::string_view text) {
    if (row >= m_subItems.size())
        return 0;
    std::uint8_t& count = m_subItems[row];
    // The count stops at 254, which is also the last column. 0 can mean refusal because column 0
    // holds the row's own text.
    if (count >= std::numeric_limits<std::uint8_t>::max() - 1)
        return 0;
    const std::size_t column = std::size_t{count} + 1;
    while (m_pools.size() <= column) {
        m_pools.emplace_back();
        m_cells.emplace_back();
    }
    // Taken only after the loop, which may move the lists as m_cells grows.
    auto& cells = m_cells[column];
    if (cells.size() <= row) {
        // Columns fill in step with the rows, so this grows by one as a rule.
        if (cells.capacity() <= row)
            cells.reserve(std::max(m_cells[0].capacity(), std::size_t{row} + 1));
        // Rows skipped in this column get id 0: with 3 cells and row 5, rows 3 and 4 read as
        // empty.
        cells.resize(std::size_t{row} + 1, 0);
    }
    cells[row] = m_pools[column].Intern(text);
    ++count;
    return static_cast<int>(column);
}

void TextRows::Reserve(std::size_t rows) {
    if (m_pools.empty()) {
        m_pools.emplace_back();
        m_cells.emplace_back();
    }
    for (auto& cells : m_cells)
        cells.reserve(m_subItems.size() + rows);
    m_subItems.reserve(m_subItems.size() + rows);
}

std::string_view TextRows::Text(std::uint32_t row, int column, std::string&) const {
    if (column < 0 || static_cast<std::size_t>(column) >= m_pools.size())
        return {};
    return m_pools[static_cast<std::size_t>(column)].At(CellId(row, column));
}

void TextRows::MakeSortKeys(int column, std::uint32_t rows, base::SortKeys& keys) const {
    // Each text of the column's pool is ranked once, however many rows show it.
    keys.ofRow.resize(rows);
    const bool have = column >= 0 && static_cast<std::size_t>(column) < m_pools.size();
    for (std::uint32_t row = 0; row < rows; ++row)
        keys.ofRow[row] = have ? CellId(row, column) : 0;
    if (!have) {
        keys.texts.push_back({});
        return;
    }
    const StringPool& pool = m_pools[static_cast<std::size_t>(column)];
    keys.count = pool.Size();
    // Refers to the pool in place, so the keys must not be used after a new column has moved
    // m_pools or this object is gone.
    keys.textOf = [&pool](std::uint32_t id, std::string&) { return pool.At(id); };
    keys.threadSafeText = true;
}

std::size_t TextRows::MemoryBytes() const {
    std::size_t bytes = m_subItems.capacity();
    for (const auto& pool : m_pools)
        bytes += pool.MemoryBytes();
    for (const auto& cells : m_cells)
        bytes += cells.capacity() * 4;
    return bytes;
}

} // namespace toolkit
