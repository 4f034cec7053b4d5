#pragma once

#include "toolkit/StringPool.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

class ImageList;

// For sorting by one column of rows kept as values: the key of each row, and the text of each
// key. Rows of one key show the same text; two keys may show the same text too.
struct SortKeys {
    std::vector<std::uint32_t> ofRow;
    std::vector<std::string_view> texts;
    // Room for texts made for the sort; texts may point into it once it is filled.
    std::string made;
};

// Rows kept by their owner as values (a name, a size, a time), whose cell texts are made only
// when a row is shown, sorted or read back: adding a million of them costs a few integers each.
class RowValues {
public:
    virtual ~RowValues() = default;
    // The text of a cell; column 0 is the row's own text. It may lie in scratch.
    virtual std::string_view Text(std::uint32_t row, int column, std::string& scratch) const = 0;
    // Fills keys for sorting the rows 0 .. rows - 1 by a column.
    virtual void MakeSortKeys(int column, std::uint32_t rows, SortKeys& keys) const = 0;
    // Bytes held, for measurements.
    virtual std::size_t MemoryBytes() const { return 0; }
};

// The rows of a ListView. Each cell is the id of its text in its column's pool, so a row costs a
// few integers and repeated texts (folders, types) are stored once; or a row is one of the rows
// of a RowValues, which makes its texts when they are asked for. Rows appended while the
// caller blocks the event loop are announced to the view in one batch, when the event loop next
// runs or when anyone asks the list for its rows, whichever comes first. The model sorts itself:
// no proxy sits between it and the view.
class ListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void AddColumn(const QString& header);
    int ColumnTotal() const { return static_cast<int>(m_headers.size()); }

    void SetImages(ImageList* images);
    // Storage index of the new row; -1 when the icon key is unknown to the bound image list.
    int Append(std::string_view text, const QString& iconKey);
    void AppendSubItem(int storageRow, std::string_view text);
    // The rows that AppendValueRow adds; replaces the rows' values of any before.
    void SetRowValues(std::shared_ptr<const RowValues> values) { m_values = std::move(values); }
    // The id of an icon key for AppendValueRow: 0 for none, -1 when the bound image list lacks it.
    int IconKeyId(const QString& iconKey);
    // Storage index of the new row, showing row valueRow of the values; -1 for an icon id of -1.
    int AppendValueRow(std::uint32_t valueRow, int iconKeyId);
    // Room for so many more rows in every column, or rows of values.
    void Reserve(std::size_t rows, bool values = false);
    void Clear();
    int Total() const { return static_cast<int>(m_subItems.size()); }

    // Shown position (0-based) to storage index. Flushes first.
    int StorageRow(int shownRow);
    // The same without flushing, for rows still being added (they sit at the end).
    int PendingStorageRow(int shownRow) const {
        return m_order.empty() ? shownRow : static_cast<int>(m_order[std::size_t(shownRow)]);
    }
    // Valid until the next call.
    std::string_view Cell(int storageRow, int column) const;
    QString IconKey(int storageRow) const;

    void Flush();

    void SetSorting(bool sorted, int column, bool descending);
    bool SortedOn() const { return m_sorted; }

    std::size_t MemoryBytes() const;

private:
    void ScheduleFlush();
    // The first column's pool, made with its cells on the first row.
    StringPool& FirstColumnPool();
    // A row at the end, its first cell and sub-item count given; -1 when no more fit.
    int PushRow(std::uint32_t firstCell, std::uint8_t subItems, int iconKeyId);
    void ApplyOrder(std::vector<std::uint32_t> order);
    std::vector<std::uint32_t> SortedOrder() const;
    bool IsValueRow(std::size_t storageRow) const { return m_subItems[storageRow] == kValueRow; }
    void RefreshIconIndexes();
    std::uint32_t CellId(std::uint32_t storageRow, int column) const {
        const auto& cells = m_cells[column];
        return storageRow < cells.size() ? cells[storageRow] : 0;
    }

    QVector<QString> m_headers;
    std::vector<StringPool> m_pools;                 // per column
    std::vector<std::vector<std::uint32_t>> m_cells; // per column: row -> text id
    // Per row: sub-items added so far, or kValueRow for a row of m_values (whose index in
    // m_values is its cell of column 0).
    static constexpr std::uint8_t kValueRow = 0xFF;
    std::vector<std::uint8_t> m_subItems;
    std::shared_ptr<const RowValues> m_values;
    mutable std::string m_scratch;
    std::vector<std::uint16_t> m_icons; // per row: icon key id, 0 = none
    QVector<QString> m_iconKeys{QString()};
    QHash<QString, std::uint16_t> m_iconKeyIds;
    std::vector<int> m_iconIndex; // icon key id -> index in the bound image list, -1 none
    ImageList* m_images = nullptr;

    std::vector<std::uint32_t> m_order; // shown -> storage, empty: insertion order
    bool m_sorted = false;
    int m_sortColumn = 0;
    bool m_descending = false;
    bool m_orderStale = false; // rows were added while sorted

    int m_announced = 0;
    bool m_flushPending = false;
};

} // namespace toolkit
