// What a screen reader is told of the windows: walked through Qt's accessibility tree the way a
// screen reader's bridge walks it, every control that can take the focus has a name, the one its
// caption or label gives it, and the role of its kind; the status bar, the clip and the pictures
// are described too.
#include "QtTestSupport.h"
#include "test_window_fixture.h"

#include "support_search.h"

#include "forms/frmAbout.h"
#include "shell/FolderDialog.h"
#include "toolkit/Accessibility.h"
#include "toolkit/Animation.h"
#include "toolkit/ImageCombo.h"
#include "toolkit/ListView.h"
#include "toolkit/StatusBar.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace window_test;

namespace {

using testsupport::Soon;

struct Expected {
    QAccessible::Role role;
    QString name;
};

// A control's key in the tables below: its object name, and for the parts of a combo box the
// box's name with "/text" (its text field) or "/list" (its drop-down list).
std::string KeyOf(const QObject* object) {
    for (const QObject* o = object; o; o = o->parent()) {
        if (const auto* combo = qobject_cast<const QComboBox*>(o)) {
            if (object == combo->lineEdit())
                return combo->objectName().toStdString() + "/text";
            if (object == combo->view())
                return combo->objectName().toStdString() + "/list";
        }
    }
    return object->objectName().toStdString();
}

std::string Describe(QAccessibleInterface* iface) {
    const QObject* object = iface->object();
    return (object ? KeyOf(object) + " (" + object->metaObject()->className() + ")" : "an item") +
           " role " + std::to_string(int(iface->role())) + " name \"" +
           iface->text(QAccessible::Name).toStdString() + "\"";
}

// Every interface below the root, each once.
std::vector<QAccessibleInterface*> Walk(QAccessibleInterface* root) {
    std::vector<QAccessibleInterface*> all;
    std::set<QAccessibleInterface*> seen;
    std::vector<QAccessibleInterface*> todo{root};
    while (!todo.empty()) {
        QAccessibleInterface* node = todo.back();
        todo.pop_back();
        if (!node || !node->isValid() || !seen.insert(node).second)
            continue;
        all.push_back(node);
        for (int i = node->childCount() - 1; i >= 0; --i)
            todo.push_back(node->child(i));
    }
    return all;
}

// Walks the window's tree: every focusable node has a name, every focusable control is in the
// table with its role and name, and every control of the table is reached.
void ExpectFocusableControls(QWidget* window, const std::map<std::string, Expected>& expected) {
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
    ASSERT_NE(root, nullptr);
    std::set<std::string> reached;
    for (QAccessibleInterface* node : Walk(root)) {
        if (!node->state().focusable)
            continue;
        EXPECT_FALSE(node->text(QAccessible::Name).isEmpty()) << Describe(node);
        const QObject* object = node->object();
        if (!object || !object->isWidgetType())
            continue; // an item of a list or a tree, named by its text
        const std::string key = KeyOf(object);
        const auto it = expected.find(key);
        if (it == expected.end()) {
            ADD_FAILURE() << "a focusable control not in the table: " << Describe(node);
            continue;
        }
        reached.insert(key);
        EXPECT_EQ(node->role(), it->second.role) << Describe(node);
        EXPECT_EQ(node->text(QAccessible::Name).toStdString(), it->second.name.toStdString())
            << Describe(node);
    }
    for (const auto& [key, want] : expected)
        EXPECT_TRUE(reached.count(key)) << key << " is not in the accessibility tree";
    // No control that takes the focus is left out of the tree.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() == window && w->isVisibleTo(window) && w->focusPolicy() != Qt::NoFocus &&
            !w->focusProxy()) {
            EXPECT_TRUE(reached.count(KeyOf(w))) << KeyOf(w) << " takes the focus, unnamed";
        }
    }
}

QAccessibleInterface* Of(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// What Qt tells a screen reader's bridge while one listens: every update, as the bridge gets it.
class Listener {
public:
    struct Told {
        QAccessible::Event type;
        QPointer<QObject> object;
        QAccessible::Role role = QAccessible::NoRole;
        QString name;
        QString inserted; // the text a text event brings
    };

    Listener() {
        s_current = this;
        m_previous = QAccessible::installUpdateHandler(&Record);
        // As a screen reader's bridge turns it on; the offscreen platform has none of its own.
        Platform()->setActive(true);
    }
    ~Listener() {
        Platform()->setActive(false);
        QAccessible::installUpdateHandler(m_previous);
        s_current = nullptr;
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::vector<Told> told;

    std::vector<Told> Of(QAccessible::Event type) const {
        std::vector<Told> found;
        for (const Told& t : told) {
            if (t.type == type)
                found.push_back(t);
        }
        return found;
    }

private:
    static QPlatformAccessibility* Platform() {
        QPlatformAccessibility* platform =
            QGuiApplicationPrivate::platformIntegration()->accessibility();
        EXPECT_NE(platform, nullptr);
        return platform;
    }

    static void Record(QAccessibleEvent* event) {
        Told t{event->type(), event->object(), QAccessible::NoRole, {}, {}};
        // A dying object has no interface to ask for.
        if (event->type() != QAccessible::ObjectDestroyed) {
            if (QAccessibleInterface* iface = event->accessibleInterface()) {
                t.role = iface->role();
                t.name = iface->text(QAccessible::Name);
            }
        }
        if (event->type() == QAccessible::TextUpdated)
            t.inserted = static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted();
        if (event->type() == QAccessible::TextInserted)
            t.inserted = static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
        s_current->told.push_back(t);
    }

    static inline Listener* s_current = nullptr;
    QAccessible::UpdateHandler m_previous = nullptr;
};

// The push buttons of the window that screen readers are told are its default one.
std::vector<std::string> DefaultButtons(QWidget* window) {
    std::vector<std::string> names;
    for (QAccessibleInterface* node : Walk(Of(window))) {
        if (node->role() == QAccessible::Button && node->state().defaultButton)
            names.push_back(node->text(QAccessible::Name).toStdString());
    }
    return names;
}

bool Inside(QAccessibleInterface* node, QAccessibleInterface* root) {
    for (QAccessibleInterface* up = node; up; up = up->parent()) {
        if (up == root)
            return true;
    }
    return false;
}

} // namespace

TEST_F(WindowTest, EveryControlOfTheMainWindowIsNamedAfterItsCaptionWithItsRole) {
    LoadAndActivate();
    ASSERT_GT(form->icboDirs->count(), 0); // the drive list fills the folder box's list
    // Filled, as after a search: the boxes keep their labels' names, their texts are values.
    form->cboSearch->addItem(QStringLiteral("*.txt"));
    form->cboSearch->setEditText(QStringLiteral("*.*"));
    form->icboDirs->SetText(QStringLiteral("/"));

    using R = QAccessible::Role;
    ExpectFocusableControls(form.get(),
                            {
                                {"cmdFind", {R::Button, QStringLiteral("开始查找")}},
                                {"cmdClear", {R::Button, QStringLiteral("清除结果")}},
                                {"cmdAbout", {R::Button, QStringLiteral("关于")}},
                                {"cmdExit", {R::Button, QStringLiteral("退出")}},
                                {"cmdBrowse", {R::Button, QStringLiteral("浏览...")}},
                                {"chkSubs", {R::CheckBox, QStringLiteral("包含子文件夹")}},
                                {"chkLoadIcon", {R::CheckBox, QStringLiteral("获取文件图标")}},
                                {"cboSearch", {R::ComboBox, QStringLiteral("名称")}},
                                {"cboSearch/text", {R::EditableText, QStringLiteral("名称")}},
                                {"cboSearch/list", {R::List, QStringLiteral("名称")}},
                                {"icboDirs", {R::ComboBox, QStringLiteral("搜索")}},
                                {"icboDirs/text", {R::EditableText, QStringLiteral("搜索")}},
                                {"icboDirs/list", {R::List, QStringLiteral("搜索")}},
                                {"lvwList", {R::Table, QStringLiteral("查找结果")}},
                            });

    EXPECT_EQ(Of(form->cboSearch)->text(QAccessible::Value), QStringLiteral("*.*"));
    EXPECT_EQ(Of(form->icboDirs)->text(QAccessible::Value), QStringLiteral("/"));
    EXPECT_EQ(Of(form->fam)->text(QAccessible::Name), QStringLiteral("名称和位置"));
}

TEST_F(WindowTest, TheStatusBarIsAStatusBarWhoseValueIsItsText) {
    LoadAndActivate();
    QAccessibleInterface* bar = Of(form->sbarMain);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::StatusBar);
    EXPECT_FALSE(bar->text(QAccessible::Name).isEmpty());
    for (const auto paint :
         {toolkit::StatusBar::Paint::Now, toolkit::StatusBar::Paint::AtNextPump}) {
        const QString text = paint == toolkit::StatusBar::Paint::Now
                                 ? QStringLiteral("查找到 3 个文件。")
                                 : QStringLiteral("搜索目录:/tmp");
        form->sbarMain->SetPanelText(text, paint);
        EXPECT_EQ(bar->text(QAccessible::Value).toStdString(), text.toStdString());
        // Screen readers read it through the text interface.
        QAccessibleTextInterface* read = bar->textInterface();
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->text(0, read->characterCount()).toStdString(), text.toStdString());
    }
}

TEST_F(WindowTest, TheClipIsANamedAnimationThatSaysWhenItPlays) {
    ASSERT_TRUE(WriteFile(ClipPath(), MakeClip()));
    LoadAndActivate();
    ASSERT_TRUE(form->blnAniLoaded);
    QAccessibleInterface* clip = Of(form->aniVespra);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->role(), QAccessible::Animation);
    EXPECT_FALSE(clip->text(QAccessible::Name).isEmpty());
    EXPECT_FALSE(clip->state().animated);
    form->aniVespra->Play();
    EXPECT_TRUE(clip->state().animated);
    form->aniVespra->Stop();
    EXPECT_FALSE(clip->state().animated);
}

TEST_F(WindowTest, TheAboutWindowsButtonAndPictureAreNamed) {
    frmAbout about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    ExpectFocusableControls(&about, {{"cmdOK", {QAccessible::Button, QStringLiteral("确定")}}});
    QAccessibleInterface* picture = Of(about.Image1);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->role(), QAccessible::Graphic);
    EXPECT_FALSE(picture->text(QAccessible::Name).isEmpty());
}

TEST_F(WindowTest, TheFolderDialogsTreeIsNamedByItsInstruction) {
    ASSERT_TRUE(QDir(m_dir.Path()).mkpath(QStringLiteral("tree/文档")));
    const QString instruction = QStringLiteral("选定开始进行搜索的文件夹。");
    modBrowse::FolderDialog dialog(nullptr, instruction,
                                   {{m_dir.Path(QStringLiteral("tree")), QStringLiteral("tree"),
                                     QIcon(resources::Picture(QStringLiteral("drive1")))}});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.tvwFolders->expandAll(); // its folders' items are named by their texts
    ExpectFocusableControls(&dialog,
                            {
                                {"tvwFolders", {QAccessible::Tree, instruction}},
                                {"cmdOK", {QAccessible::Button, QStringLiteral("确定")}},
                                {"cmdCancel", {QAccessible::Button, QStringLiteral("取消")}},
                            });
}

TEST(AccessibleCaption, DropsTheAccessKeyMarkerAndALabelsColon) {
    const std::pair<const char*, const char*> cases[] = {
        {"名称(&N):", "名称"},          {"搜索(&L):", "搜索"},  {"浏览(&B)...", "浏览..."},
        {"开始查找(&I)", "开始查找"},   {"确定（&O）", "确定"}, {"&Open", "Open"},
        {"Save &As", "Save As"},        {"A && B", "A & B"},    {"名称和位置", "名称和位置"},
        {"标题:Vespra", "标题:Vespra"}, {"大小：", "大小"},     {"", ""},
    };
    for (const auto& [caption, name] : cases) {
        EXPECT_EQ(toolkit::AccessibleCaption(QString::fromUtf8(caption)), QString::fromUtf8(name))
            << caption;
    }
}

// A normal window to screen readers, not a dialog: they look for a status bar only inside a
// frame. The About window stays a dialog.
TEST_F(WindowTest, TheMainWindowIsAFrameWithItsStatusBarInside) {
    LoadAndActivate();
    QAccessibleInterface* root = Of(form.get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->role(), QAccessible::Window);
    EXPECT_EQ(root->text(QAccessible::Name), QStringLiteral("Vespra"));
    QAccessibleInterface* bar = Of(form->sbarMain);
    const std::vector<QAccessibleInterface*> all = Walk(root);
    EXPECT_NE(std::find(all.begin(), all.end(), bar), all.end());
    EXPECT_TRUE(Inside(bar, root));
    EXPECT_EQ(bar->parent(), root);

    frmAbout about(form.get());
    EXPECT_EQ(Of(&about)->role(), QAccessible::Dialog);
}

// Qt's dialogs make a focused push button the default one; a screen reader asked for the
// default button then named 浏览... or 退出. Wherever the focus is, it is 开始查找 alone, while a
// focused button still takes its own Enter.
TEST_F(WindowTest, ExactlyOneDefaultButtonIsReportedWhereverTheFocusIs) {
    LoadAndActivate();
    const std::vector<std::string> find{"开始查找"};
    EXPECT_EQ(DefaultButtons(form.get()), find) << "at the start";
    for (int i = 0; i < 10; ++i) {
        TypeKey(Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(DefaultButtons(form.get()), find) << focus->objectName().toStdString();
    }
    // Back from the folder dialog the focus is on 浏览 again.
    form->cmdBrowse->setFocus();
    ASSERT_TRUE(Soon([&] { return form->cmdBrowse->hasFocus(); }));
    EXPECT_EQ(DefaultButtons(form.get()), find) << "on cmdBrowse";
    QSignalSpy about(form->cmdAbout, &QPushButton::clicked);
    QSignalSpy search(form->cmdFind, &QPushButton::clicked);
    form->cmdAbout->setFocus();
    ASSERT_TRUE(Soon([&] { return form->cmdAbout->hasFocus(); }));
    bool opened =
        WithModal([] { TypeKey(Qt::Key_Return); }, [](QWidget* modal) { modal->close(); });
    EXPECT_TRUE(opened);
    EXPECT_EQ(about.count(), 1);
    EXPECT_EQ(search.count(), 0);
}

TEST_F(WindowTest, TheListsMenuAndItsItemAreSeenByScreenReaders) {
    LoadAndActivate();
    ASSERT_GT(form->lvwList->AddRow("report.txt"), 0);
    form->lvwList->AddSubItem(1, "/docs/");
    form->lvwList->setFocus();
    form->lvwList->SelectRow(1);
    Listener listener;
    QTest::keyClick(form->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(Soon([&] { return form->mnuList->isVisible(); }));
    QAccessibleInterface* menu = Of(form->mnuList);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
    ASSERT_EQ(menu->childCount(), 1);
    QAccessibleInterface* open = menu->child(0);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->role(), QAccessible::MenuItem);
    EXPECT_EQ(open->text(QAccessible::Name), QStringLiteral("打开(O)"));
    // The item has the focus as the menu appears, so a screen reader names it at once.
    bool itemFocused = false;
    for (const Listener::Told& t : listener.Of(QAccessible::Focus))
        itemFocused |= t.role == QAccessible::MenuItem && t.name == QStringLiteral("打开(O)");
    EXPECT_TRUE(itemFocused);
    QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(Soon([&] { return !form->mnuList->isVisible(); }));
}

// When a search ends, its summary is news: a notification in the status bar appears with it,
// which screen readers speak without being asked. Nothing else is told that way.
TEST_F(WindowTest, TheSummaryIsToldToScreenReadersWhenASearchEnds) {
    searchtest::FixtureTree tree;
    tree.MakeDir("sub");
    tree.MakeFile("a.txt");
    tree.MakeFile("sub/b.txt");
    LoadAndActivate();
    for (const bool subfolders : {true, false}) {
        SCOPED_TRACE(subfolders ? "with subfolders" : "one folder");
        Listener listener;
        searchtest::RunSearch(*form, tree.RootText(), QStringLiteral("*.txt"), subfolders);
        const QString summary = form->sbarMain->PanelText();
        ASSERT_TRUE(summary.contains(QStringLiteral("个文件被找到"))) << summary.toStdString();
        std::vector<Listener::Told> news;
        for (const Listener::Told& t : listener.Of(QAccessible::ObjectShow)) {
            if (t.role == QAccessible::Notification)
                news.push_back(t);
        }
        ASSERT_EQ(news.size(), 1u);
        EXPECT_EQ(news[0].name.toStdString(), summary.toStdString());
        ASSERT_NE(news[0].object, nullptr);
        EXPECT_TRUE(Inside(Of(news[0].object), Of(form->sbarMain)));
        EXPECT_TRUE(Inside(Of(news[0].object), Of(form.get())));
    }
}

// Every text the status bar shows is told to screen readers as it is shown, also one that
// waits for the event loop; they read it when asked.
TEST_F(WindowTest, EveryStatusTextIsToldToScreenReaders) {
    LoadAndActivate();
    Listener listener;
    const QString texts[] = {QStringLiteral("开始查找文件:*.txt..."),
                             QStringLiteral("搜索目录:/docs/a"), QStringLiteral("搜索目录:/docs/b"),
                             QStringLiteral("3个文件被找到，使用0.00秒。")};
    form->sbarMain->SetPanelText(texts[0]);
    form->sbarMain->SetPanelText(texts[1], toolkit::StatusBar::Paint::AtNextPump);
    QApplication::processEvents();
    form->sbarMain->SetPanelText(texts[2], toolkit::StatusBar::Paint::AtNextPump);
    form->sbarMain->PaintNow();
    form->sbarMain->SetPanelText(texts[3]);
    std::vector<std::string> told;
    for (const Listener::Told& t : listener.told) {
        if (t.object == form->sbarMain &&
            (t.type == QAccessible::TextUpdated || t.type == QAccessible::TextInserted))
            told.push_back(t.inserted.toStdString());
    }
    EXPECT_EQ(told, (std::vector<std::string>{texts[0].toStdString(), texts[1].toStdString(),
                                              texts[2].toStdString(), texts[3].toStdString()}));
}

// The boxes say whether their list is open: collapsed, expanded once it drops down, collapsed
// again when it closes.
TEST_F(WindowTest, TheBoxesSayWhetherTheirListIsOpen) {
    LoadAndActivate();
    form->cboSearch->addItem(QStringLiteral("*.txt"));
    ASSERT_GT(form->icboDirs->count(), 0);
    for (QComboBox* box : {form->cboSearch, static_cast<QComboBox*>(form->icboDirs)}) {
        SCOPED_TRACE(box->objectName().toStdString());
        box->setFocus();
        ASSERT_TRUE(Soon([&] { return box->hasFocus(); }));
        QAccessibleInterface* iface = Of(box);
        EXPECT_TRUE(iface->state().expandable);
        EXPECT_TRUE(iface->state().collapsed);
        EXPECT_FALSE(iface->state().expanded);
        TypeKey(Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(Soon([&] { return box->view()->isVisible(); }));
        EXPECT_TRUE(iface->state().expanded);
        EXPECT_FALSE(iface->state().collapsed);
        QTest::keyClick(box->view(), Qt::Key_Escape);
        ASSERT_TRUE(Soon([&] { return !box->view()->isVisible(); }));
        EXPECT_TRUE(iface->state().collapsed);
        EXPECT_FALSE(iface->state().expanded);
        EXPECT_TRUE(form->isVisible());
    }
}
