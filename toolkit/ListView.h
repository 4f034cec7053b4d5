#pragma once

#include "base/RowSource.h"

#include <QPointer>
#include <QString>
#include <QTableView>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace toolkit {

class ImageList;
class ListModel;
class TextRows;

// A report list on Qt's model/view that holds a million rows without strain. Cell texts are
// byte strings (UTF-8 by convention) kept exactly as added; they become QStrings only to be
// shown. Rows and columns are numbered as the forms count them: rows from 1 in the order shown,
// column 0 is a row's own text and 1.. its sub-items. A table view underneath: it keeps no
// structure per row, so a million rows cost the view next to nothing.
class ListView : public QTableView {
    Q_OBJECT
public:
    explicit ListView(QWidget* parent = nullptr);
    ~ListView() override;

    void AddColumn(const QString& header, double widthTwips);

    void SetSmallIcons(ImageList* images); // nullptr unbinds; rows then show no icons
    ImageList* SmallIcons() const;

    // A list shows the rows of one source: the texts AddRow and AddSubItem give, or the values
    // SetRowValues gives, until Clear().
    // Appends a row; returns its number, or 0 (nothing added) when a key is given that the
    // bound image list lacks.
    int AddRow(std::string_view text, const QString& smallIconKey = {});
    // Appends the next sub-item to a row.
    void AddSubItem(int row, std::string_view text);
    // Rows kept as values (see base::RowValues), whose texts are made only when a row is shown,
    // sorted or read back, numbered from 0 by the source. values serves the rows AddValueRow
    // adds, until Clear().
    void SetRowValues(std::shared_ptr<const base::RowValues> values);
    // The id of a small-icon key for AddValueRow: 0 for no key, -1 when the bound image list
    // lacks it.
    int SmallIconId(const QString& smallIconKey);
    // Appends row valueRow of the values, as AddRow appends a row of texts; returns its number,
    // or 0 (nothing added) for an icon id of -1.
    int AddValueRow(std::uint32_t valueRow, int smallIconId = 0);
    // Makes room for so many more rows of every column at once, when their number is known:
    // a million rows then never copy their columns to grow.
    void ReserveRows(std::size_t rows, bool valueRows = false);
    void Clear();

    // These queries announce the rows added so far first (and sort them, if on), so they
    // change the model and are not const.
    int Count();
    std::string Text(int row, int column);
    QString SmallIconKey(int row);

    // Sorting compares the shown texts of column SortKey with a locale collation (case ignored,
    // digits as text). While Sorted is off the rows stay in the order added.
    void SetSorted(bool sorted);
    bool Sorted() const;
    void SetSortKey(int column);
    int SortKey() const;
    void SetSortOrder(int order); // 0 ascending, 1 descending
    int SortOrder() const;

    int SelectedRow(); // 0 when no row is selected; announces the rows first, as above
    void SelectRow(int row);

    // The column headers (the table's horizontal header).
    QHeaderView* header() const;
    // Announces rows added since the event loop last ran; the queries above do it too.
    void FlushRows();
    // Bytes held for the rows (texts, cells, order), for measurements.
    std::size_t RowMemoryBytes() const;

signals:
    void ColumnClick(int column); // 1-based, as the header was clicked
    void DblClick();
    // The user asked for the menu of the selected row: a right-click on a row (which selects
    // it), the Menu key or Shift+F10. where is the menu's corner on the screen: the pointer, or
    // for a key the selected row. Nothing is raised while no row is selected.
    void ContextMenu(const QPoint& where);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateRowHeight();
    TextRows& TextSource();   // the source of AddRow's rows, made the source first
    void MenuAtSelectedRow(); // the keys' menu

    std::unique_ptr<ListModel> m_model;
    std::shared_ptr<TextRows> m_textRows;
    QPointer<ImageList> m_images; // cleared if the list goes first
    bool m_sorted = false;
    int m_sortKey = 0;
    int m_sortOrder = 0;
};

} // namespace toolkit
