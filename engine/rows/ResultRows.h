#pragma once

#include "base/RowSource.h"
#include "engine/rows/FileRows.h"

#include <memory>

namespace mVespra {

// The found files as the result list's source: the list's five columns (name, folder, size,
// type, date) of the rows of a FileRows, made when the list shows, sorts or reads back a row.
// Rows are the FileRows' rows, from 0.
class ResultRows : public base::RowValues {
    std::unique_ptr<FileRows> m_owned; // first: files refers to it

public:
    // The rows a walk made, or none yet: the fill adds them.
    explicit ResultRows(std::unique_ptr<FileRows> made = nullptr);

    FileRows& files;

    std::string_view Text(std::uint32_t row, int column, std::string& scratch) const override;
    void MakeSortKeys(int column, std::uint32_t rows, base::SortKeys& keys) const override;
    std::size_t MemoryBytes() const override { return files.MemoryBytes(); }
};

} // namespace mVespra
