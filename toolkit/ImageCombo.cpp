#include "toolkit/ImageCombo.h"

#include "toolkit/ImageList.h"

#include <QLineEdit>

namespace toolkit {

ImageCombo::ImageCombo(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // Enter belongs to the window's default button; the typed text never joins the list.
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(16);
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
    setEditText(text);
}

QComboBox* MakeEditableCombo(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

} // namespace toolkit
