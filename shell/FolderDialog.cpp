#include "shell/FolderDialog.h"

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

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace modBrowse {

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kReadRole = Qt::UserRole + 1;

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

} // namespace

// One folder's subfolders, filled in by its reading thread.
struct FolderDialog::Reading {
    std::mutex lock;
    bool done = false;
    QStringList names;
};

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
    for (const FolderRoot& root : roots) {
        AddFolderItem(new QTreeWidgetItem(tvwFolders), root.path, root.text,
                      root.icon.isNull() ? m_folderIcon : root.icon);
    }

    SetDefaultButton(cmdOK);
    SetCancelButton(cmdCancel);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(tvwFolders, &QTreeWidget::itemExpanded, this, &FolderDialog::ReadSubfolders);
    m_answers.setInterval(10);
    connect(&m_answers, &QTimer::timeout, this, &FolderDialog::TakeAnswers);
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

void FolderDialog::ReadSubfolders(QTreeWidgetItem* item) {
    if (item->data(0, kReadRole).toBool()) {
        return;
    }
    // Open only once the subfolders are there: an empty open folder would look read.
    item->setExpanded(false);
    for (const auto& reading : m_reading) {
        if (reading.first == item) {
            return;
        }
    }
    const QString path = item->data(0, kPathRole).toString();
    auto reading = std::make_shared<Reading>();
    try {
        // A thread of its own, not one of a pool: a read that never returns keeps its thread for
        // good, and must not take one that painting or another folder needs.
        std::thread([reading, path] {
            QStringList names;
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
                names = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                             QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
            } catch (...) {
                names.clear(); // out of memory: the folder opens empty
            }
            const std::lock_guard<std::mutex> guard(reading->lock);
            reading->names = std::move(names);
            reading->done = true;
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had now: the folder stays closed and is asked again when next opened.
        return;
    }
    m_reading.emplace_back(item, std::move(reading));
    m_answers.start();
}

void FolderDialog::TakeAnswers() {
    for (auto it = m_reading.begin(); it != m_reading.end();) {
        QStringList names;
        {
            const std::lock_guard<std::mutex> guard(it->second->lock);
            if (!it->second->done) {
                ++it;
                continue;
            }
            names = std::move(it->second->names);
        }
        QTreeWidgetItem* item = it->first;
        it = m_reading.erase(it);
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
    if (m_reading.empty()) {
        m_answers.stop();
    }
}

} // namespace modBrowse
