/*
 * Feeds a table view from rows kept column by column: a cell is a 32-bit id into its column's
 * string pool or, for a row of values, the index from which m_values makes the texts. Rows are
 * numbered by arrival (storage rows), and m_order maps a shown row to its storage row; while it is
 * empty the two are the same. Appending a row only stores it; Flush later announces the new rows
 * to the view in one batch and then sorts if the order is stale. Sorting does not move the stored
 * rows, so storage row numbers stay good until Clear.
 */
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
    // Sub-items may have come before their column had a header, so its pool and cells can exist
    // already.
    while (static_cast<int>(m_pools.size()) < ColumnTotal()) {
        m_pools.emplace_back();
        m_cells.emplace_back();
    }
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

int ListModel::Append(std::string_view text, const QString& iconKey) {
    // Checked before the text is interned, so that a refused row leaves nothing in the pool.
    const int keyId = IconKeyId(iconKey);
    if (keyId < 0)
        return -1;
    return PushRow(FirstColumnPool().Intern(text), 0, keyId);
}

int ListModel::AppendValueRow(std::uint32_t valueRow, int iconKeyId) {
    if (iconKeyId < 0 || iconKeyId >= m_iconKeys.size() || !m_values)
        return -1;
    // Called for its side effect: PushRow writes to m_cells[0], which must exist even if no column
    // or text was added yet.
    FirstColumnPool();
    return PushRow(valueRow, kValueRow, iconKeyId);
}

StringPool& ListModel::FirstColumnPool() {
    if (m_pools.empty()) {
        m_pools.emplace_back();
        m_cells.emplace_back();
    }
    return m_pools[0];
}

int ListModel::PushRow(std::uint32_t firstCell, std::uint8_t subItems, int iconKeyId) {
    const auto row = static_cast<std::uint32_t>(m_subItems.size());
    // Row numbers go out as int; stopping here keeps the total within an int as well.
    if (row == std::numeric_limits<int>::max())
        return -1;
    m_cells[0].push_back(firstCell);
    m_subItems.push_back(subItems);
    m_icons.push_back(static_cast<std::uint16_t>(iconKeyId));
    if (m_sorted) {
        // The row goes last for now, so m_order covers all stored rows and its first m_announced
        // entries still match what the view shows. Flush sorts the row in.
        m_order.push_back(row);
        m_orderStale = true;
    }
    if (!m_flushPending) // a million rows are added in one turn of the event loop
        ScheduleFlush();
    return static_cast<int>(row);
}

void ListModel::AppendSubItem(int storageRow, std::string_view text) {
    if (storageRow < 0 || storageRow >= Total())
        return;
    const auto row = static_cast<std::size_t>(storageRow);
    std::uint8_t& count = m_subItems[row];
    if (count >= kValueRow - 1) // a row of values, or as many sub-items as a row takes
        return;
    // Column 0 is the row's own text: with no sub-items yet, the new one goes to column 1.
    const std::size_t column = std::size_t{count} + 1;
    while (m_pools.size() <= column) {
        m_pools.emplace_back();
        m_cells.emplace_back();
    }
    auto& cells = m_cells[column];
    if (cells.size() <= row) {
        // Columns fill in step with the rows, so this grows by one as a rule.
        if (cells.capacity() <= row)
            cells.reserve(std::max(m_cells[0].capacity(), row + 1));
        cells.resize(row + 1, 0);
    }
    cells[row] = m_pools[column].Intern(text);
    ++count;
    if (m_sorted && static_cast<int>(column) == m_sortColumn)
        m_orderStale = true;
    // A cell of a row the view already shows changes in place. Where that row is shown is
    // not looked up (sorted, it would cost a search): the column is marked changed instead.
    if (storageRow < m_announced && static_cast<int>(column) < ColumnTotal()) {
        const int c = static_cast<int>(column);
        if (m_order.empty())
            emit dataChanged(index(storageRow, c), index(storageRow, c), {Qt::DisplayRole});
        else
            emit dataChanged(index(0, c), index(m_announced - 1, c), {Qt::DisplayRole});
    }
}

void ListModel::Reserve(std::size_t rows, bool values) {
    while (m_pools.size() < std::max<std::size_t>(1, m_headers.size())) {
        m_pools.emplace_back();
        m_cells.emplace_back();
    }
    const std::size_t total = m_subItems.size() + rows;
    // A row of values has one cell, its index.
    for (std::size_t column = 0; column < (values ? 1 : m_cells.size()); ++column)
        m_cells[column].reserve(total);
    m_subItems.reserve(total);
    m_icons.reserve(total);
}

// Drops the rows but keeps the headers and the chosen sorting. Swapping with an empty vector gives
// the memory back, which clear() does not promise. m_values goes too, so AppendValueRow fails
// until it is set again.
void ListModel::Clear() {
    beginResetModel();
    for (auto& pool : m_pools)
        pool.Clear();
    for (auto& cells : m_cells)
        std::vector<std::uint32_t>().swap(cells);
    std::vector<std::uint8_t>().swap(m_subItems);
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

// The text of a row of values may lie in m_scratch, which the next call for such a row overwrites:
// copy the result before asking for another cell.
std::string_view ListModel::Cell(int storageRow, int column) const {
    if (storageRow < 0 || storageRow >= Total() || column < 0 || column >= ColumnTotal())
        return {};
    const auto row = static_cast<std::uint32_t>(storageRow);
    if (IsValueRow(row)) {
        m_scratch.clear();
        return m_values->Text(m_cells[0][row], column, m_scratch);
    }
    if (column >= static_cast<int>(m_pools.size()))
        return {};
    return m_pools[column].At(CellId(row, column));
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
    const std::size_t rows = m_subItems.size();
    const int column = m_sortColumn;
    // The texts to rank: the column's pool (rows added as texts), then the keys of the rows of
    // values. Each text is ranked once, however many rows show it.
    std::vector<std::string_view> texts;
    const StringPool* pool = column < static_cast<int>(m_pools.size()) ? &m_pools[column] : nullptr;
    // Without a pool for the column, a single empty text takes id 0, the id its rows get below.
    const std::uint32_t pooled = pool ? pool->Size() : 1;
    texts.reserve(pooled);
    for (std::uint32_t id = 0; id < pooled; ++id)
        texts.push_back(pool ? pool->At(id) : std::string_view());
    SortKeys keys;
    if (m_values) {
        // One more than the highest value index in use: indexes 4 and 2 give 5, so that keys.ofRow
        // can be read up to 4.
        std::uint32_t valueRows = 0;
        for (std::size_t row = 0; row < rows; ++row) {
            if (IsValueRow(row))
                valueRows = std::max(valueRows, m_cells[0][row] + 1);
        }
        if (valueRows > 0) {
            m_values->MakeSortKeys(column, valueRows, keys);
            texts.insert(texts.end(), keys.texts.begin(), keys.texts.end());
        }
    }
    const std::vector<std::uint32_t> ranks = CollationRanks(texts);
    std::uint32_t top = 0;
    for (std::uint32_t r : ranks)
        top = std::max(top, r);
    const bool haveColumn = column < static_cast<int>(m_cells.size());
    std::vector<std::uint32_t> rankOfRow(rows);
    for (std::size_t row = 0; row < rows; ++row) {
        std::uint32_t id;
        // The keys of value rows follow the pooled texts in ranks: with 3 pooled texts, key 2 is
        // text 5.
        if (IsValueRow(row))
            id = pooled + keys.ofRow[m_cells[0][row]];
        else
            id = haveColumn ? CellId(static_cast<std::uint32_t>(row), column) : 0;
        // Turning the ranks round, not the finished order, keeps equal texts in order of arrival
        // when descending too.
        rankOfRow[row] = m_descending ? top - ranks[id] : ranks[id];
    }
    // A counting sort by rank: stable, so equal texts keep the order in which their rows came.
    std::vector<std::uint32_t> start(std::size_t{top} + 2, 0);
    // Ranks 2, 0, 2, 1 are counted one place up, giving start = 0, 1, 1, 2; summed, that is 0, 1,
    // 2, 4, so rank 2 begins at place 2. The resulting order is 1, 3, 0, 2, with rows 0 and 2
    // still in turn.
    for (std::size_t row = 0; row < rows; ++row)
        ++start[std::size_t{rankOfRow[row]} + 1];
    for (std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    std::vector<std::uint32_t> order(rows);
    for (std::size_t row = 0; row < rows; ++row)
        order[start[rankOfRow[row]]++] = static_cast<std::uint32_t>(row);
    return order;
}

// An empty order restores the order of arrival; any other must hold each stored row exactly once.
void ListModel::ApplyOrder(std::vector<std::uint32_t> order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal, as a view may make indexes persistent in answer to it.
    const QModelIndexList persistent = persistentIndexList();
    if (!persistent.isEmpty()) {
        // Selection and current row follow their rows to the new places.
        const std::size_t rows = m_subItems.size();
        std::vector<std::uint32_t> newPlace(rows);
        for (std::size_t i = 0; i < rows; ++i)
            newPlace[order.empty() ? i : order[i]] = static_cast<std::uint32_t>(i);
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (const QModelIndex& old : persistent) {
            const auto shown = static_cast<std::size_t>(old.row());
            // An index goes from its shown place through the old m_order to the storage row and on
            // to the new place, so m_order is replaced only after this loop. With old order 2, 0,
            // 1 and new order 1, 2, 0, what was shown at 0 is storage row 2 and moves to 1.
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

// Counts reserved room, not only what is filled: 1 byte for a sub-item count, 2 for an icon id, 4
// for an entry of the order or a cell. Headers and icon keys are left out.
std::size_t ListModel::MemoryBytes() const {
    std::size_t bytes = m_subItems.capacity() + m_icons.capacity() * 2 + m_order.capacity() * 4;
    for (const auto& pool : m_pools)
        bytes += pool.MemoryBytes();
    for (const auto& cells : m_cells)
        bytes += cells.capacity() * 4;
    if (m_values)
        bytes += m_values->MemoryBytes();
    return bytes;
}

} // namespace toolkit
