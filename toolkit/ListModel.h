#pragma once

#include "toolkit/StringPool.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QVector>

#include <cstdint>
#include <string_view>
#include <vector>

namespace toolkit {

class ImageList;

// The rows of a ListView. Each cell is the id of its text in its column's pool, so a row costs a
// few integers and repeated texts (folders, types) are stored once. Rows appended while the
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
    void Reserve(std::size_t rows); // room for so many more rows in every column
    void Clear();
    int Total() const { return static_cast<int>(m_subItems.size()); }

    // Shown position (0-based) to storage index. Flushes first.
    int StorageRow(int shownRow);
    // The same without flushing, for rows still being added (they sit at the end).
    int PendingStorageRow(int shownRow) const {
        return m_order.empty() ? shownRow : static_cast<int>(m_order[std::size_t(shownRow)]);
    }
    std::string_view Cell(int storageRow, int column) const;
    QString IconKey(int storageRow) const;

    void Flush();

    void SetSorting(bool sorted, int column, bool descending);
    bool SortedOn() const { return m_sorted; }

    std::size_t MemoryBytes() const;

private:
    void ScheduleFlush();
    void ApplyOrder(std::vector<std::uint32_t> order);
    std::vector<std::uint32_t> SortedOrder() const;
    std::vector<std::uint32_t> Ranks(int column) const;
    void RefreshIconIndexes();
    std::uint32_t CellId(std::uint32_t storageRow, int column) const {
        const auto& cells = m_cells[column];
        return storageRow < cells.size() ? cells[storageRow] : 0;
    }

    QVector<QString> m_headers;
    std::vector<StringPool> m_pools;                 // per column
    std::vector<std::vector<std::uint32_t>> m_cells; // per column: row -> text id
    std::vector<std::uint8_t> m_subItems;            // per row: sub-items added so far
    std::vector<std::uint16_t> m_icons;              // per row: icon key id, 0 = none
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
