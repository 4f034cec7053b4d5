#include "toolkit/ImageCombo.h"

#include "toolkit/Accessibility.h"
#include "toolkit/ImageList.h"

#include <QCompleter>
#include <QLineEdit>

namespace toolkit {

namespace {

void MakeEditable(QComboBox* combo) {
    combo->setEditable(true);
    // Enter belongs to the window's default button; the typed text never joins the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Nor does the box complete what is typed: "*.t" stays "*.t" and does not become an item
    // that starts so.
    combo->setCompleter(nullptr);
}

} // namespace

ImageCombo::ImageCombo(QWidget* parent) : QComboBox(parent) {
    InstallAccessibleInterfaces();
    MakeEditable(this);
    setMaxVisibleItems(16);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        const int cursor = lineEdit()->cursorPosition();
        SelectNoItem(text);
        lineEdit()->setCursorPosition(cursor);
    });
}

void ImageCombo::SelectNoItem(const QString& text) {
    // Leaving the index on an item would keep its picture beside a text that is not its own.
    if (currentIndex() != -1)
        setCurrentIndex(-1);
    if (currentText() != text)
        setEditText(text);
}

void ImageCombo::SetImageList(ImageList* images) {
    m_images = images;
    if (images && !images->ImageSize().isEmpty())
        setIconSize(images->ImageSize());
}

ImageList* ImageCombo::Images() const {
    return m_images;
}

bool ImageCombo::AddItem(const QString& text, const QString& imageKey) {
    if (!m_images)
        return false;
    const int index = m_images->IndexOf(imageKey);
    if (index < 0)
        return false;
    // The first item would otherwise become the current one and replace the typed text.
    const QString typed = currentText();
    const int current = currentIndex();
    const bool blocked = blockSignals(true);
    addItem(m_images->IconAt(index), text);
    if (currentIndex() != current)
        setCurrentIndex(current);
    if (currentText() != typed)
        setEditText(typed);
    blockSignals(blocked);
    return true;
}

QString ImageCombo::Text() const {
    return currentText();
}

void ImageCombo::SetText(const QString& text) {
    SelectNoItem(text);
}

EditableCombo::EditableCombo(QWidget* parent) : QComboBox(parent) {
    InstallAccessibleInterfaces();
    MakeEditable(this);
}

QComboBox* MakeEditableCombo(QWidget* parent) {
    return new EditableCombo(parent);
}

} // namespace toolkit
