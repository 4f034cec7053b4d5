#pragma once

#include "toolkit/Form.h"

#include <QIcon>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace modBrowse {

// A folder at the top of the folder dialog's tree.
struct FolderRoot {
    QString path;
    QString text;
    QIcon icon;
};

// The modal folder dialog: the instruction text above a tree of folders that starts at the given
// roots, and 确定 and 取消 below. Only folders are listed, and a folder's subfolders are read when
// it is first expanded, one level at a time, off the window's thread (the shared pool of
// toolkit::OffThread): the folder opens when they come, and one that does not answer stays closed
// while the rest of the dialog works. A folder whose read is still out, from this dialog or an
// earlier one, is not read again: that read's answer opens it here. Enter
// confirms the selected folder, Esc and the close box cancel; 确定 stays disabled while no folder
// is selected. Nothing is selected when the dialog opens.
class FolderDialog : public toolkit::Form {
    Q_OBJECT
public:
    FolderDialog(QWidget* owner, const QString& instruction, const std::vector<FolderRoot>& roots);
    ~FolderDialog() override;

    // The selected folder without a trailing separator (the root keeps its own), or "".
    QString SelectedFolder() const;

    // Settles a root once more is known of it: a picture of its own, or no root at all. A root
    // is named by its place among the roots the dialog was made with.
    void SetRootIcon(std::size_t root, const QIcon& icon);
    void RemoveRoot(std::size_t root);

    // For tests: runs on the reading thread before each folder is read (it may wait there, as a
    // file system that stops answering would). An empty function removes it.
    static void SetBeforeRead(std::function<void(const QString& path)> hook);

    QLabel* lblInstruction;
    QTreeWidget* tvwFolders;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void AddFolderItem(QTreeWidgetItem* item, const QString& path, const QString& text,
                       const QIcon& icon);
    void ReadSubfolders(QTreeWidgetItem* item);
    void ShowSubfolders(QTreeWidgetItem* item, const QStringList& names);
    QTreeWidgetItem* RootItem(std::size_t root) const;

    // The folders asked for and not yet answered.
    std::vector<QTreeWidgetItem*> m_reading;
    QIcon m_folderIcon;
};

} // namespace modBrowse
