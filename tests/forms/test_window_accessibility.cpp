// What a screen reader is told of the windows: walked through Qt's accessibility tree the way a
// screen reader's bridge walks it, every control that can take the focus has a name, the one its
// caption or label gives it, and the role of its kind; the status bar, the clip and the pictures
// are described too.
#include "test_window_fixture.h"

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
#include <QTreeWidget>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace window_test;

namespace {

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
