#include "toolkit/Accessibility.h"

#include "toolkit/Animation.h"
#include "toolkit/Form.h"
#include "toolkit/ImageCombo.h"
#include "toolkit/StatusBar.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>

namespace toolkit {

QString AccessibleCaption(const QString& caption) {
    QString text = caption;
    // The Chinese form: the access key in brackets after the text, "(&N)" or "（&N）".
    static const QRegularExpression bracketed(QStringLiteral("[(（]&([^&])[)）]"));
    text.remove(bracketed);
    // A bare marker before its letter; "&&" stands for one "&".
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&' && i + 1 < text.size()) {
            plain += text.at(++i);
            continue;
        }
        plain += text.at(i);
    }
    plain = plain.trimmed();
    // A label's colon only joins it to its box.
    while (plain.endsWith(u':') || plain.endsWith(u'：'))
        plain.chop(1);
    return plain.trimmed();
}

void NameAfterCaption(QWidget* control, const QString& caption) {
    control->setAccessibleName(AccessibleCaption(caption));
}

void NameCombo(QComboBox* combo, const QString& name) {
    combo->setAccessibleName(name);
    if (QLineEdit* edit = combo->lineEdit())
        edit->setAccessibleName(name);
    combo->view()->setAccessibleName(name);
}

namespace {

// An editable combo box spoken by its name, not by its text: Qt on Linux names a combo box after
// what it holds ("*.*"), which leaves the user guessing which box that is. The text is its value.
// Its children are those Qt gives it: the drop-down list, then the text field.
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return Combo()->currentText();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return Combo()->lineEdit() ? 2 : 1; }

    QAccessibleInterface* child(int index) const override {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(Combo()->view());
        if (index == 1 && Combo()->lineEdit())
            return QAccessible::queryAccessibleInterface(Combo()->lineEdit());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i) {
            if (this->child(i) == child)
                return i;
        }
        return -1;
    }

    QAccessibleInterface* focusChild() const override {
        // The box is its text field's focus proxy: the field is what has the focus.
        if (QLineEdit* edit = Combo()->lineEdit(); edit && Combo()->hasFocus())
            return QAccessible::queryAccessibleInterface(edit);
        return QAccessibleWidget::focusChild();
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = Combo()->view()->isVisible();
        s.collapsed = !s.expanded;
        s.editable = Combo()->isEditable();
        return s;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

    void doAction(const QString& name) override {
        if (name != showMenuAction() && name != pressAction())
            return;
        if (Combo()->view()->isVisible())
            Combo()->hidePopup();
        else
            Combo()->showPopup();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
};

// The status bar: the status-bar role, and its one panel's text as its value, which screen
// readers read through the text interface (the panel itself stays a label of the same text).
class StatusBarAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit StatusBarAccessible(StatusBar* bar) : QAccessibleWidget(bar, QAccessible::StatusBar) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return Text();
        const QString own = QAccessibleWidget::text(t);
        return t == QAccessible::Name && own.isEmpty() ? Text() : own;
    }

    // The text interface, read only: no caret, no selection.
    QString text(int startOffset, int endOffset) const override {
        const QString all = Text();
        startOffset = std::clamp(startOffset, 0, int(all.size()));
        endOffset =
            endOffset < 0 ? int(all.size()) : std::clamp(endOffset, startOffset, int(all.size()));
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(Text().size()); }
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    QString Text() const { return static_cast<StatusBar*>(widget())->PanelText(); }
};

// The clip: an animation, marked as animated while it plays.
class AnimationAccessible : public QAccessibleWidget {
public:
    explicit AnimationAccessible(Animation* clip)
        : QAccessibleWidget(clip, QAccessible::Animation) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.animated = static_cast<Animation*>(widget())->IsPlaying();
        return s;
    }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    // Asked once per class up the object's hierarchy: only the toolkit's own classes answer.
    if (className == QLatin1String(Form::staticMetaObject.className())) {
        // A form made as a normal window is one to screen readers too (a frame, where they look
        // for its status bar), though Qt keeps it as a dialog for its default button.
        auto* form = static_cast<Form*>(object);
        if (form->windowType() == Qt::Window)
            return new QAccessibleWidget(form, QAccessible::Window);
        return nullptr;
    }
    if (className == QLatin1String(StatusNotice::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    if (className == QLatin1String(ImageCombo::staticMetaObject.className()) ||
        className == QLatin1String(EditableCombo::staticMetaObject.className())) {
        return new ComboAccessible(static_cast<QComboBox*>(object));
    }
    if (className == QLatin1String(StatusBar::staticMetaObject.className()))
        return new StatusBarAccessible(static_cast<StatusBar*>(object));
    if (className == QLatin1String(Animation::staticMetaObject.className()))
        return new AnimationAccessible(static_cast<Animation*>(object));
    return nullptr;
}

} // namespace

void InstallAccessibleInterfaces() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(&Factory); });
}

} // namespace toolkit
