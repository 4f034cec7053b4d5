#pragma once

// Driving the folder dialog's tree as a user does, for the shell and the window tests.
#include <QStringList>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace testsupport {

// The texts of an item's children, in the tree's order.
inline QStringList ChildTexts(const QTreeWidgetItem* item) {
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i) {
        texts << item->child(i)->text(0);
    }
    return texts;
}

inline QStringList TopTexts(const QTreeWidget* tree) {
    return ChildTexts(tree->invisibleRootItem());
}

// The item reached from the top through the given texts, or nullptr.
inline QTreeWidgetItem* FindItem(QTreeWidget* tree, const QStringList& texts) {
    QTreeWidgetItem* item = tree->invisibleRootItem();
    for (const QString& text : texts) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount() && !next; ++i) {
            if (item->child(i)->text(0) == text) {
                next = item->child(i);
            }
        }
        if (!next) {
            return nullptr;
        }
        item = next;
    }
    return item;
}

inline void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item) {
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

// The Right key on the current item, then a wait until its subfolders have been read (they are
// read on a thread of their own). False when they did not come.
inline bool OpenCurrent(QTreeWidget* tree, QTreeWidgetItem* item) {
    QTest::keyClick(tree, Qt::Key_Right);
    return QTest::qWaitFor([item] {
        return item->childIndicatorPolicy() == QTreeWidgetItem::DontShowIndicatorWhenChildless;
    });
}

// Walks down to a folder: a click on each item and the Right key to open it, then a click on the
// last one, which is then the one selected.
inline void SelectFolder(QTreeWidget* tree, const QStringList& texts) {
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QStringList upTo = texts.first(i + 1);
        QTreeWidgetItem* item = FindItem(tree, upTo);
        ASSERT_NE(item, nullptr) << upTo.join(u'/').toStdString();
        ClickItem(tree, item);
        ASSERT_TRUE(item->isSelected()) << upTo.join(u'/').toStdString();
        if (i + 1 < texts.size()) {
            ASSERT_TRUE(OpenCurrent(tree, item)) << upTo.join(u'/').toStdString();
            ASSERT_TRUE(item->isExpanded()) << upTo.join(u'/').toStdString();
        }
    }
}

} // namespace testsupport
