/*
 * Holds pictures of one common size and finds them by key. A hash maps each key to a position, and
 * the picture and its icon sit at that position in two parallel vectors, so adding and clearing
 * touch all three together. Both end with the changed signal, which lets a holder of looked-up
 * positions fetch them again.
 */
#include "toolkit/ImageList.h"

#include <QBitmap>
#include <QImage>

namespace toolkit {

ImageList::ImageList(QObject* parent) : QObject(parent) {}

bool ImageList::Add(const QString& key, const QPixmap& picture) {
    if (picture.isNull() || m_index.contains(key))
        return false;
    QPixmap stored = picture;
    if (m_size.isEmpty())
        m_size = picture.size();
    else if (stored.size() != m_size)
        stored = stored.scaled(m_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A picture without transparency of its own is see-through where it has the mask colour.
    if (m_mask.isValid() && !stored.hasAlphaChannel())
        stored.setMask(stored.createMaskFromColor(m_mask, Qt::MaskInColor));
    // The count before the push is the new picture's position: the third picture gets 2. The
    // signal waits until hash, pictures and icons agree, since a directly connected slot may look
    // the key up at once.
    m_index.insert(key, static_cast<int>(m_pictures.size()));
    m_pictures.push_back(stored);
    m_icons.push_back(QIcon(stored));
    emit changed();
    return true;
}

bool ImageList::Contains(const QString& key) const {
    return m_index.contains(key);
}

QPixmap ImageList::Picture(const QString& key) const {
    const auto it = m_index.constFind(key);
    return it == m_index.constEnd() ? QPixmap() : m_pictures.at(*it);
}

int ImageList::IndexOf(const QString& key) const {
    return m_index.value(key, -1);
}

const QPixmap& ImageList::At(int index) const {
    return m_pictures.at(index);
}

const QIcon& ImageList::IconAt(int index) const {
    return m_icons.at(index);
}

int ImageList::Count() const {
    return static_cast<int>(m_pictures.size());
}

QSize ImageList::ImageSize() const {
    return m_size;
}

void ImageList::Clear() {
    m_index.clear();
    m_pictures.clear();
    m_icons.clear();
    // Emptied, the list has no size again: the next first picture sets it.
    m_size = QSize();
    emit changed();
}

// Applies to pictures added afterwards; those already stored stay as they are.
void ImageList::SetMaskColor(const QColor& color) {
    m_mask = color;
}
void ImageList::SetBackColor(const QColor& color) {
    m_back = color;
}
QColor ImageList::MaskColor() const {
    return m_mask;
}
QColor ImageList::BackColor() const {
    return m_back;
}

} // namespace toolkit
