#include "shell/FolderDialog.h"

#include "toolkit/OffThread.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <utility>

namespace modBrowse {

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kReadRole = Qt::UserRole + 1;
constexpr int kRootRole = Qt::UserRole + 2; // a root's place among those given

// The tree of the dialog. "*" would expand every folder below the current one, and with
// subfolders read on expansion that reads the whole tree: it does nothing here.
class FolderTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Asterisk) {
            event->accept();
            return;
        }
        QTreeWidget::keyPressEvent(event);
    }
};

std::mutex g_hookLock;
std::function<void(const QString&)> g_beforeRead;

QString JoinPath(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Off the window's thread: the subfolders of path, sorted as the tree shows them.
QStringList ReadFolderNames(const QString& path) {
    try {
        std::function<void(const QString&)> hook;
        {
            const std::lock_guard<std::mutex> guard(g_hookLock);
            hook = g_beforeRead;
        }
        if (hook) {
            hook(path);
        }
        // Hidden folders stay hidden, as in a file manager.
        return QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                    QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    } catch (...) {
        return {}; // out of memory: the folder opens empty
    }
}

} // namespace

void FolderDialog::SetBeforeRead(std::function<void(const QString& path)> hook) {
    const std::lock_guard<std::mutex> guard(g_hookLock);
    g_beforeRead = std::move(hook);
}

FolderDialog::FolderDialog(QWidget* owner, const QString& instruction,
                           const std::vector<FolderRoot>& roots)
    : toolkit::Form(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FolderDialog"));
    SetCaption(instruction);

    lblInstruction = new QLabel(instruction, this);
    lblInstruction->setObjectName(QStringLiteral("lblInstruction"));
    lblInstruction->setTextFormat(Qt::PlainText);
    lblInstruction->setWordWrap(true);

    tvwFolders = new FolderTree(this);
    tvwFolders->setObjectName(QStringLiteral("tvwFolders"));
    tvwFolders->setColumnCount(1);
    tvwFolders->setHeaderHidden(true);
    tvwFolders->setSelectionMode(QAbstractItemView::SingleSelection);
    tvwFolders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvwFolders->setUniformRowHeights(true);
    // Long names scroll sideways instead of being cut short.
    tvwFolders->setTextElideMode(Qt::ElideNone);
    tvwFolders->header()->setStretchLastSection(false);
    tvwFolders->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    lblInstruction->setBuddy(tvwFolders);
    // Qt names a tree only by its own name, not by its label's.
    tvwFolders->setAccessibleName(instruction);

    cmdOK = new QPushButton(QStringLiteral("确定"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setEnabled(false);
    cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblInstruction);
    layout->addWidget(tvwFolders, 1);
    layout->addLayout(buttons);

    m_folderIcon =
        QIcon::fromTheme(QStringLiteral("folder"), style()->standardIcon(QStyle::SP_DirIcon));
    for (std::size_t i = 0; i < roots.size(); ++i) {
        auto* item = new QTreeWidgetItem(tvwFolders);
        AddFolderItem(item, roots[i].path, roots[i].text,
                      roots[i].icon.isNull() ? m_folderIcon : roots[i].icon);
        item->setData(0, kRootRole, static_cast<qulonglong>(i));
    }

    SetDefaultButton(cmdOK);
    SetCancelButton(cmdCancel);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(tvwFolders, &QTreeWidget::itemExpanded, this, &FolderDialog::ReadSubfolders);
    connect(tvwFolders, &QTreeWidget::itemSelectionChanged, this,
            [this] { cmdOK->setEnabled(!tvwFolders->selectedItems().isEmpty()); });

    SetClientSize(4800, 5400);
    // Set explicitly, so that taking the focus does not make the first folder the current one.
    tvwFolders->setCurrentItem(nullptr);
    tvwFolders->setFocus();
}

FolderDialog::~FolderDialog() = default;

void FolderDialog::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        // An explicitly empty icon, so that the dialog does not take its owner's.
        setWindowIcon(QIcon());
        CenterOnOwner();
    }
    toolkit::Form::showEvent(event);
}

QString FolderDialog::SelectedFolder() const {
    const QList<QTreeWidgetItem*> selected = tvwFolders->selectedItems();
    if (selected.isEmpty()) {
        return {};
    }
    // cleanPath drops a trailing separator but keeps the root "/".
    return QDir::cleanPath(selected.first()->data(0, kPathRole).toString());
}

void FolderDialog::AddFolderItem(QTreeWidgetItem* item, const QString& path, const QString& text,
                                 const QIcon& icon) {
    item->setText(0, text);
    item->setIcon(0, icon);
    item->setData(0, kPathRole, path);
    // Whether a folder has subfolders is known only once it is read; until then it offers to
    // expand.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
}

QTreeWidgetItem* FolderDialog::RootItem(std::size_t root) const {
    for (int i = 0; i < tvwFolders->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tvwFolders->topLevelItem(i);
        if (item->data(0, kRootRole).toULongLong() == root) {
            return item;
        }
    }
    return nullptr;
}

void FolderDialog::SetRootIcon(std::size_t place, const QIcon& icon) {
    if (QTreeWidgetItem* root = RootItem(place)) {
        root->setIcon(0, icon);
    }
}

void FolderDialog::RemoveRoot(std::size_t place) {
    QTreeWidgetItem* root = RootItem(place);
    if (root == nullptr) {
        return;
    }
    // The answers still out for it and for folders below it go nowhere.
    std::erase_if(m_reading, [root](const QTreeWidgetItem* item) {
        while (item != nullptr && item != root) {
            item = item->parent();
        }
        return item == root;
    });
    // A folder that goes while chosen leaves nothing chosen.
    const bool chosen = root->isSelected() || tvwFolders->currentItem() == root;
    delete root;
    if (chosen) {
        tvwFolders->setCurrentItem(nullptr);
        tvwFolders->clearSelection();
    }
    cmdOK->setEnabled(!tvwFolders->selectedItems().isEmpty());
}

void FolderDialog::ReadSubfolders(QTreeWidgetItem* item) {
    if (item->data(0, kReadRole).toBool()) {
        return;
    }
    // Open only once the subfolders are there: an empty open folder would look read.
    item->setExpanded(false);
    if (std::find(m_reading.begin(), m_reading.end(), item) != m_reading.end()) {
        return;
    }
    const QString path = item->data(0, kPathRole).toString();
    const bool asked = toolkit::OffThread::Shared().Run(
        "folder\n" + path.toStdString(), this, [path] { return ReadFolderNames(path); },
        [this, item](const QStringList& names) { ShowSubfolders(item, names); });
    // No thread to be had now: the folder stays closed and is asked again when next opened.
    if (asked) {
        m_reading.push_back(item);
    }
}

void FolderDialog::ShowSubfolders(QTreeWidgetItem* item, const QStringList& names) {
    const auto reading = std::find(m_reading.begin(), m_reading.end(), item);
    if (reading == m_reading.end()) {
        return; // a root gone meanwhile
    }
    m_reading.erase(reading);
    const QString path = item->data(0, kPathRole).toString();
    QList<QTreeWidgetItem*> children;
    children.reserve(names.size());
    for (const QString& name : names) {
        auto* child = new QTreeWidgetItem;
        AddFolderItem(child, JoinPath(path, name), name, m_folderIcon);
        children.append(child);
    }
    item->setData(0, kReadRole, true);
    item->addChildren(children);
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    item->setExpanded(true);
}

} // namespace modBrowse
