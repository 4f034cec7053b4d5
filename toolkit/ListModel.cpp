#include "toolkit/ListModel.h"

#include "toolkit/Collation.h"
#include "toolkit/ImageList.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace toolkit {

ListModel::ListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Counts the rows already announced, not all stored ones: a view must not meet a row before
// beginInsertRows has told it of the row.
int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_announced;
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_announced || index.column() >= ColumnTotal())
        return {};
    const auto shown = static_cast<std::size_t>(index.row());
    const std::uint32_t row = m_order.empty() ? static_cast<std::uint32_t>(shown) : m_order[shown];
    switch (role) {
    case Qt::DisplayRole: {
        const std::string_view text = Cell(static_cast<int>(row), index.column());
        // Bytes that are not UTF-8 show as replacement characters; the row keeps them.
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    case Qt::DecorationRole: {
        if (index.column() != 0 || !m_images)
            return {};
        // A row holds its icon as a key id, 0 for none. m_iconIndex turns the id into a position
        // in the image list, or -1 when the list lacks that key, and then the cell shows no icon.
        const std::uint16_t key = m_icons[row];
        if (key == 0 || key >= m_iconIndex.size() || m_iconIndex[key] < 0)
            return {};
        return m_images->IconAt(m_iconIndex[key]);
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnTotal())
        return {};
    if (role == Qt::DisplayRole)
        return m_headers.at(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ListModel::AddColumn(const QString& header) {
    const int column = ColumnTotal();
    beginInsertColumns({}, column, column);
    m_headers.push_back(header);
    endInsertColumns();
}

void ListModel::SetImages(ImageList* images) {
    if (m_images)
        disconnect(m_images, nullptr, this, nullptr);
    m_images = images;
    if (m_images) {
        // Positions in the image list can shift, say when it is cleared and filled in another
        // order, so they are looked up again by key before the view is told to redraw the icons.
        connect(m_images, &ImageList::changed, this, [this] {
            RefreshIconIndexes();
            if (m_announced > 0)
                emit dataChanged(index(0, 0), index(m_announced - 1, 0), {Qt::DecorationRole});
        });
        connect(m_images, &QObject::destroyed, this, [this] {
            m_images = nullptr;
            RefreshIconIndexes();
        });
    }
    RefreshIconIndexes();
    if (m_announced > 0)
        emit dataChanged(index(0, 0), index(m_announced - 1, 0), {Qt::DecorationRole});
}

void ListModel::RefreshIconIndexes() {
    m_iconIndex.assign(m_iconKeys.size(), -1);
    if (!m_images)
        return;
    for (qsizetype i = 1; i < m_iconKeys.size(); ++i)
        m_iconIndex[static_cast<std::size_t>(i)] = m_images->IndexOf(m_iconKeys.at(i));
}

// Gives 0 for an empty key, and -1 when the image list does not hold the key or the ids have run
// out. A new key takes the next place in m_iconKeys, and m_iconIndex grows with it so that both
// stay indexed by id. Rows store ids in 16 bits, so 65535 is the last one given.
int ListModel::IconKeyId(const QString& iconKey) {
    if (iconKey.isEmpty())
        return 0;
    if (!m_images || !m_images->Contains(iconKey))
        return -1;
    const auto found = m_iconKeyIds.constFind(iconKey);
    if (found != m_iconKeyIds.constEnd())
        return *found;
    if (m_iconKeys.size() > std::numeric_limits<std::uint16_t>::max())
        return -1;
    const auto keyId = static_cast<std::uint16_t>(m_iconKeys.size());
    m_iconKeys.push_back(iconKey);
    m_iconKeyIds.insert(iconKey, keyId);
    m_iconIndex.push_back(m_images->IndexOf(iconKey));
    return keyId;
}

int ListModel::AppendValueRow(std::uint32_t valueRow, int iconKeyId) {
    if (iconKeyId < 0 || iconKeyId >= m_iconKeys.size() || !m_values)
        return -1;
    const auto row = static_cast<std::uint32_t>(m_rows.size());
    if (row == std::numeric_limits<int>::max())
        return -1;
    m_rows.push_back(valueRow);
    m_valueRows = std::max(m_valueRows, valueRow + 1);
    m_icons.push_back(static_cast<std::uint16_t>(iconKeyId));
    if (m_sorted) {
        m_order.push_back(row);
        m_orderStale = true;
    }
    if (!m_flushPending) // a million rows are added in one turn of the event loop
        ScheduleFlush();
    return static_cast<int>(row);
}

void ListModel::CellChanged(int storageRow, int column) {
    if (storageRow < 0 || storageRow >= Total())
        return;
    if (m_sorted && column == m_sortColumn)
        m_orderStale = true;
    // A cell of a row the view already shows changes in place. Where that row is shown is
    // not looked up (sorted, it would cost a search): the column is marked changed instead.
    if (storageRow < m_announced && column < ColumnTotal()) {
        if (m_order.empty())
            emit dataChanged(index(storageRow, column), index(storageRow, column),
                             {Qt::DisplayRole});
        else
            emit dataChanged(index(0, column), index(m_announced - 1, column), {Qt::DisplayRole});
    }
}

void ListModel::Reserve(std::size_t rows) {
    m_rows.reserve(m_rows.size() + rows);
    m_icons.reserve(m_icons.size() + rows);
}

void ListModel::Clear() {
    beginResetModel();
    std::vector<std::uint32_t>().swap(m_rows);
    m_valueRows = 0;
    std::vector<std::uint16_t>().swap(m_icons);
    std::vector<std::uint32_t>().swap(m_order);
    m_values.reset();
    m_scratch = std::string();
    m_iconKeys = {QString()};
    m_iconKeyIds.clear();
    RefreshIconIndexes();
    m_orderStale = false;
    m_announced = 0;
    endResetModel();
}

std::string_view ListModel::Cell(int storageRow, int column) const {
    if (storageRow < 0 || storageRow >= Total() || column < 0 || column >= ColumnTotal())
        return {};
    if (!m_values)
        return {};
    m_scratch.clear();
    return m_values->Text(m_rows[static_cast<std::size_t>(storageRow)], column, m_scratch);
}

QString ListModel::IconKey(int storageRow) const {
    if (storageRow < 0 || storageRow >= Total())
        return {};
    return m_iconKeys.at(m_icons[static_cast<std::size_t>(storageRow)]);
}

int ListModel::StorageRow(int shownRow) {
    // The shown row is judged against the current rows and order, so this call may itself emit
    // insertions and a layout change.
    Flush();
    if (shownRow < 0 || shownRow >= m_announced)
        return -1;
    return m_order.empty() ? shownRow : static_cast<int>(m_order[std::size_t(shownRow)]);
}

void ListModel::ScheduleFlush() {
    if (m_flushPending)
        return;
    m_flushPending = true;
    // Runs as soon as the event loop does, also from a busy caller's processEvents().
    QTimer::singleShot(0, this, &ListModel::Flush);
}

void ListModel::Flush() {
    m_flushPending = false;
    const int total = Total();
    if (total > m_announced) {
        // With 3 rows announced and 5 stored, rows 3 to 4 are inserted. They appear at the end,
        // where PushRow put them, and are sorted only afterwards, since a layout change may move
        // only rows the view knows.
        beginInsertRows({}, m_announced, total - 1);
        m_announced = total;
        endInsertRows();
    }
    if (m_sorted && m_orderStale)
        ApplyOrder(SortedOrder());
}

void ListModel::SetSorting(bool sorted, int column, bool descending) {
    Flush();
    if (!sorted) {
        m_sorted = false;
        m_orderStale = false;
        if (!m_order.empty())
            ApplyOrder({});
        return;
    }
    if (m_sorted && !m_orderStale && column == m_sortColumn && descending == m_descending)
        return;
    m_sorted = true;
    m_sortColumn = column;
    m_descending = descending;
    ApplyOrder(SortedOrder());
}

std::vector<std::uint32_t> ListModel::SortedOrder() const {
    const std::size_t rows = m_rows.size();
    // Each key's text is ranked once, however many rows show it; the rows then go in the order
    // of their keys' ranks. What this holds beside the order it gives: the source's keys (4
    // bytes a row at most), the ranking's (about 28 bytes a key) and the ranks (4 a key).
    std::vector<std::uint32_t> ranks;
    SortKeys keys;
    if (m_values) {
        m_values->MakeSortKeys(m_sortColumn, m_valueRows, keys);
        if (keys.textOf) {
            ranks = CollationRanks(keys.count, keys.textOf, keys.threadSafeText);
        } else if (!keys.ends.empty()) {
            const std::string_view made = keys.made;
            const std::vector<std::uint32_t>& ends = keys.ends;
            ranks = CollationRanks(
                static_cast<std::uint32_t>(ends.size()),
                [made, &ends](std::uint32_t k, std::string&) {
                    const std::uint32_t begin = k == 0 ? 0 : ends[k - 1];
                    return made.substr(begin, ends[k] - begin);
                },
                true);
        } else {
            ranks = CollationRanks(keys.texts);
        }
    }
    keys.textOf = nullptr;
    keys.texts = {};
    keys.ends = {};
    keys.made = {};
    std::uint32_t top = 0;
    for (const std::uint32_t r : ranks)
        top = std::max(top, r);
    const auto rankOf = [&](std::size_t row) -> std::uint32_t {
        const std::uint32_t valueRow = m_rows[row];
        const std::uint32_t key = keys.ofRow.empty() ? valueRow : keys.ofRow[valueRow];
        const std::uint32_t rank = key < ranks.size() ? ranks[key] : 0;
        return m_descending ? top - rank : rank;
    };
    // A counting sort by rank: stable, so equal texts keep the order in which their rows came.
    std::vector<std::uint32_t> start(std::size_t{top} + 2, 0);
    for (std::size_t row = 0; row < rows; ++row)
        ++start[std::size_t{rankOf(row)} + 1];
    for (std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    std::vector<std::uint32_t> order(rows);
    for (std::size_t row = 0; row < rows; ++row)
        order[start[rankOf(row)]++] = static_cast<std::uint32_t>(row);
    return order;
}

void ListModel::ApplyOrder(std::vector<std::uint32_t> order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    if (!persistent.isEmpty()) {
        // Selection and current row follow their rows to the new places.
        const std::size_t rows = m_rows.size();
        std::vector<std::uint32_t> newPlace(rows);
        for (std::size_t i = 0; i < rows; ++i)
            newPlace[order.empty() ? i : order[i]] = static_cast<std::uint32_t>(i);
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (const QModelIndex& old : persistent) {
            const auto shown = static_cast<std::size_t>(old.row());
            const std::uint32_t row =
                m_order.empty() ? static_cast<std::uint32_t>(shown) : m_order[shown];
            moved.push_back(index(static_cast<int>(newPlace[row]), old.column()));
        }
        changePersistentIndexList(persistent, moved);
    }
    m_order = std::move(order);
    m_orderStale = false;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::size_t ListModel::MemoryBytes() const {
    std::size_t bytes = m_rows.capacity() * 4 + m_icons.capacity() * 2 + m_order.capacity() * 4;
    if (m_values)
        bytes += m_values->MemoryBytes();
    return bytes;
}

} // namespace toolkit
