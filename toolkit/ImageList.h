#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QVector>

namespace toolkit {

// Pictures under unique, case-sensitive keys. Adding under a key that is taken, or a null
// picture, fails. The first picture sets the size; later ones are scaled to it.
class ImageList : public QObject {
    Q_OBJECT
public:
    explicit ImageList(QObject* parent = nullptr);

    bool Add(const QString& key, const QPixmap& picture);
    bool Contains(const QString& key) const;
    QPixmap Picture(const QString& key) const; // null when the key is missing
    int IndexOf(const QString& key) const;     // 0-based; -1 when missing
    const QPixmap& At(int index) const;
    const QIcon& IconAt(int index) const; // one icon per picture, made once when it is added
    int Count() const;
    QSize ImageSize() const; // empty until the first picture
    void Clear();

    void SetMaskColor(const QColor& color);
    void SetBackColor(const QColor& color);
    QColor MaskColor() const;
    QColor BackColor() const;

signals:
    void changed();

private:
    QHash<QString, int> m_index;
    QVector<QPixmap> m_pictures;
    QVector<QIcon> m_icons;
    QSize m_size;
    QColor m_mask;
    QColor m_back;
};

} // namespace toolkit
