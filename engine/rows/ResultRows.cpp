#include "engine/rows/ResultRows.h"

#include "base/HashIndex.h"

#include <algorithm>

namespace mVespra {

ResultRows::ResultRows(std::unique_ptr<FileRows> made)
    : m_owned(made ? std::move(made) : std::make_unique<FileRows>()), files(*m_owned) {}

std::string_view ResultRows::Text(std::uint32_t row, int column, std::string& scratch) const {
    switch (column) {
    case 0:
        return files.Name(row);
    case 1:
        return files.Folder(row);
    case 2:
        files.AppendSizeText(row, scratch);
        return scratch;
    case 3:
        return files.Extension(row);
    case 4:
        files.AppendDateText(row, scratch);
        return scratch;
    default:
        return {};
    }
}

void ResultRows::MakeSortKeys(int column, std::uint32_t rows, base::SortKeys& keys) const {
    // Names: every row its own key, its text read where it lies. Folders and types: the id
    // each row already has. Nothing per row is copied that the rows hold already.
    const FileRows& rowsOf = files;
    switch (column) {
    case 0:
        keys.count = rows;
        keys.textOf = [&rowsOf](std::uint32_t row, std::string&) { return rowsOf.Name(row); };
        keys.threadSafeText = true;
        return;
    case 1:
    case 3: {
        const bool folders = column == 1;
        keys.ofRow.resize(rows);
        for (std::uint32_t row = 0; row < rows; ++row) {
            keys.ofRow[row] = folders ? files.FolderOf(row) : files.ExtensionOf(row);
        }
        keys.count = folders ? files.Folders() : files.Extensions();
        if (folders) {
            keys.textOf = [&rowsOf](std::uint32_t f, std::string&) { return rowsOf.FolderText(f); };
        } else {
            keys.textOf = [&rowsOf](std::uint32_t e, std::string&) {
                return rowsOf.ExtensionText(e);
            };
        }
        keys.threadSafeText = true;
        return;
    }
    case 2:
    case 4:
        break;
    default:
        keys.texts.push_back({});
        keys.ofRow.assign(rows, 0);
        return;
    }
    // Sizes and dates: one key for each text that occurs, its text made when the sort asks for
    // it. The texts are made on one thread at a time: the date texts share a cache.
    const bool sizes = column == 2;
    // A size per key (the first of its text), a time per key (the key itself).
    auto values = std::make_shared<std::vector<std::int64_t>>();
    base::ValueIds ids(std::min<std::size_t>(rows, 1u << 16));
    keys.ofRow.resize(rows);
    for (std::uint32_t row = 0; row < rows; ++row) {
        const std::int64_t value = sizes ? files.Size(row) : files.LocalTime(row);
        bool added = false;
        keys.ofRow[row] = ids.IdOf(sizes ? FileRows::SizeTextKey(value) : value, added);
        if (added && sizes) {
            values->push_back(value);
        }
    }
    if (sizes) {
        values->shrink_to_fit();
    } else {
        *values = ids.TakeValues();
    }
    keys.count = static_cast<std::uint32_t>(values->size());
    if (sizes) {
        keys.textOf = [&rowsOf, values](std::uint32_t k, std::string& scratch) {
            scratch.clear();
            rowsOf.AppendSizeTextOf((*values)[k], scratch);
            return std::string_view(scratch);
        };
    } else {
        keys.textOf = [&rowsOf, values](std::uint32_t k, std::string& scratch) {
            scratch.clear();
            rowsOf.AppendDateTextOf((*values)[k], scratch);
            return std::string_view(scratch);
        };
    }
    keys.threadSafeText = false;
}

} // namespace mVespra
