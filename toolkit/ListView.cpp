#include "toolkit/ListView.h"

#include "toolkit/ImageList.h"
#include "toolkit/ListModel.h"
#include "toolkit/TextRows.h"
#include "toolkit/Twips.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace toolkit {

ListView::ListView(QWidget* parent) : QTableView(parent), m_model(std::make_unique<ListModel>()) {
    setModel(m_model.get());
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setTextElideMode(Qt::ElideRight);
    setIconSize(QSize(16, 16));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // The table's own click-to-sort stays off: a header click emits ColumnClick, and the order
    // changes through SetSorted, SetSortKey and SetSortOrder.
    setSortingEnabled(false);

    QHeaderView* rows = verticalHeader();
    rows->hide();
    // Every row is as high as every other: the view never measures rows.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Needs the icon size set above, since the height comes from the font and the icons.
    UpdateRowHeight();

    QHeaderView* columns = horizontalHeader();
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setSectionsClickable(true);
    columns->setSectionsMovable(false);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setSortIndicatorShown(false);
    // A click on the first header emits 1, while the sort key of that same column is 0.
    connect(columns, &QHeaderView::sectionClicked, this,
            [this](int section) { emit ColumnClick(section + 1); });
}

// m_model is a member and so is destroyed before the QTableView base, which would otherwise still
// be attached to it.
ListView::~ListView() {
    // The view lets go of the model before the model goes.
    setModel(nullptr);
}

void ListView::UpdateRowHeight() {
    // The taller of the two wins: with 16-pixel icons, a font 13 high gives max(17, 18) = 18, one
    // 20 high gives 24.
    const int height = std::max(fontMetrics().height() + 4, iconSize().height() + 2);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(height);
}

// Fixed row heights do not follow a new font by themselves.
void ListView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        UpdateRowHeight();
}

QHeaderView* ListView::header() const {
    return horizontalHeader();
}

void ListView::AddColumn(const QString& header, double widthTwips) {
    m_model->AddColumn(header);
    // The model appends columns, so the new one is the last; it must exist before its section can
    // be sized.
    const int column = m_model->ColumnTotal() - 1;
    horizontalHeader()->resizeSection(column,
                                      std::max(0, TwipsToPixels(widthTwips, logicalDpiX())));
}

void ListView::SetSmallIcons(ImageList* images) {
    m_images = images;
    m_model->SetImages(images);
}

ImageList* ListView::SmallIcons() const {
    return m_images;
}

TextRows& ListView::TextSource() {
    if (!m_textRows || m_model->Values() != m_textRows.get()) {
        m_textRows = std::make_shared<TextRows>();
        m_model->SetRowValues(m_textRows);
    }
    return *m_textRows;
}

int ListView::AddRow(std::string_view text, const QString& smallIconKey) {
    const int iconId = m_model->IconKeyId(smallIconKey);
    if (iconId < 0)
        return 0;
    const int row = m_model->AppendValueRow(TextSource().Add(text), iconId);
    if (row < 0)
        return 0;
    // The new row is the last one shown until the rows are announced (and sorted, if on).
    return m_model->Total();
}

void ListView::AddSubItem(int row, std::string_view text) {
    // Numbers from AddRow stay valid while rows are being added: no flush happens here.
    if (row < 1 || row > m_model->Total() || !m_textRows || m_model->Values() != m_textRows.get())
        return;
    const int storage = m_model->PendingStorageRow(row - 1);
    const int column = m_textRows->AddSubItem(m_model->ValueRow(storage), text);
    if (column > 0)
        m_model->CellChanged(storage, column);
}

void ListView::SetRowValues(std::shared_ptr<const base::RowValues> values) {
    m_textRows.reset();
    m_model->SetRowValues(std::move(values));
}

int ListView::SmallIconId(const QString& smallIconKey) {
    return m_model->IconKeyId(smallIconKey);
}

// An id of -1 from SmallIconId can be passed straight on: nothing is added and 0 comes back.
int ListView::AddValueRow(std::uint32_t valueRow, int smallIconId) {
    const int row = m_model->AppendValueRow(valueRow, smallIconId);
    return row < 0 ? 0 : m_model->Total();
}

void ListView::ReserveRows(std::size_t rows, bool valueRows) {
    m_model->Reserve(rows);
    if (!valueRows)
        TextSource().Reserve(rows);
}

void ListView::Clear() {
    m_model->Clear();
    m_textRows.reset();
}

int ListView::Count() {
    m_model->Flush();
    return m_model->Total();
}

std::string ListView::Text(int row, int column) {
    const int storage = m_model->StorageRow(row - 1);
    if (storage < 0)
        return {};
    // Copied, since what Cell returns is valid only until its next call.
    return std::string(m_model->Cell(storage, column));
}

QString ListView::SmallIconKey(int row) {
    const int storage = m_model->StorageRow(row - 1);
    return storage < 0 ? QString() : m_model->IconKey(storage);
}

void ListView::SetSorted(bool sorted) {
    m_sorted = sorted;
    // A key or order set while sorting was off was only stored; it reaches the model here.
    m_model->SetSorting(m_sorted, m_sortKey, m_sortOrder != 0);
}

bool ListView::Sorted() const {
    return m_sorted;
}

void ListView::SetSortKey(int column) {
    m_sortKey = std::max(0, column);
    if (m_sorted)
        m_model->SetSorting(true, m_sortKey, m_sortOrder != 0);
}

int ListView::SortKey() const {
    return m_sortKey;
}

void ListView::SetSortOrder(int order) {
    m_sortOrder = order == 0 ? 0 : 1;
    if (m_sorted)
        m_model->SetSorting(true, m_sortKey, m_sortOrder != 0);
}

int ListView::SortOrder() const {
    return m_sortOrder;
}

int ListView::SelectedRow() {
    // Pending rows may shift the selected one when they are sorted in, so they are placed before
    // its number is read.
    m_model->Flush();
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

void ListView::SelectRow(int row) {
    m_model->Flush();
    // A number out of range, such as 0, clears the selection; SelectedRow then returns 0.
    if (row < 1 || row > m_model->Total()) {
        clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(row - 1, 0);
    // Makes the row current as well as selected, so that keyboard moves start from it.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
    scrollTo(index);
}

void ListView::FlushRows() {
    m_model->Flush();
}

std::size_t ListView::RowMemoryBytes() const {
    return m_model->MemoryBytes();
}

void ListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    // Only a double-click on a row opens anything; empty space below the rows does not.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        emit DblClick();
}

void ListView::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() != QContextMenuEvent::Mouse) {
        // On X the Menu key comes as a request like this one, before the key itself (which
        // then goes to the menu it opened).
        MenuAtSelectedRow();
        event->accept();
        return;
    }
    // Only a row has a menu: empty space below the rows has none.
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (!index.isValid()) {
        event->ignore();
        return;
    }
    // The press has selected the row already; the menu is for that row whatever came between.
    if (SelectedRow() != index.row() + 1)
        SelectRow(index.row() + 1);
    event->accept();
    emit ContextMenu(event->globalPos());
}

void ListView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
        (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
        MenuAtSelectedRow();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ListView::MenuAtSelectedRow() {
    const int row = SelectedRow();
    if (row <= 0)
        return;
    const QModelIndex index = m_model->index(row - 1, 0);
    scrollTo(index);
    // Below the row's first cell, as if the pointer stood at the start of its name.
    const QRect cell = visualRect(index).intersected(viewport()->rect());
    const QPoint corner = cell.isValid() ? cell.bottomLeft() + QPoint(cell.height(), 0)
                                         : viewport()->rect().topLeft();
    emit ContextMenu(viewport()->mapToGlobal(corner));
}

} // namespace toolkit
