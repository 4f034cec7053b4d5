#pragma once

#include "base/RowSource.h"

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

// A list's rows come from one source: a row source (base/RowSource.h) whose cell texts are made
// when a row is shown, sorted or read back.
using RowValues = base::RowValues;
using SortKeys = base::SortKeys;

// The rows of a ListView: each shows one row of the source, with an icon. Rows appended while
// the caller blocks the event loop are announced to the view in one batch, when the event loop
// next runs or when anyone asks the list for its rows, whichever comes first. The model sorts
// itself: no proxy sits between it and the view. Rows are numbered from 0 here, both as shown
// (the view's order) and as stored (the order added); the source's rows from 0 too.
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
    // The rows AppendValueRow adds; replaces the source of any before.
    void SetRowValues(std::shared_ptr<const RowValues> values) { m_values = std::move(values); }
    const RowValues* Values() const { return m_values.get(); }
    // The id of an icon key for AppendValueRow: 0 for none, -1 when the bound image list lacks it.
    int IconKeyId(const QString& iconKey);
    // Storage index of the new row, showing row valueRow of the source; -1 for an icon id of -1
    // or no source.
    int AppendValueRow(std::uint32_t valueRow, int iconKeyId);
    // The source's row that a stored row shows.
    std::uint32_t ValueRow(int storageRow) const {
        return m_rows[static_cast<std::size_t>(storageRow)];
    }
    // A cell of a stored row changed in the source.
    void CellChanged(int storageRow, int column);
    // Room for so many more rows.
    void Reserve(std::size_t rows);
    void Clear();
    int Total() const { return static_cast<int>(m_rows.size()); }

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
    void ApplyOrder(std::vector<std::uint32_t> order);
    std::vector<std::uint32_t> SortedOrder() const;
    void RefreshIconIndexes();

    QVector<QString> m_headers;
    std::shared_ptr<const RowValues> m_values;
    std::vector<std::uint32_t> m_rows; // per row: the source's row it shows
    std::uint32_t m_valueRows = 0;     // 1 + the highest source row shown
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
