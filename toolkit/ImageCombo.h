#pragma once

#include <QComboBox>
#include <QPointer>

namespace toolkit {

class ImageList;

// An editable combo box whose items carry a picture of a bound image list. Adding an item does
// not change the text; Enter in it does not add the text to the list. A text set or typed selects
// no item, so the box then shows no item's picture.
class ImageCombo : public QComboBox {
    Q_OBJECT
public:
    explicit ImageCombo(QWidget* parent = nullptr);

    void SetImageList(ImageList* images);
    ImageList* Images() const;
    // Fails (returns false, adds nothing) when the key is not in the bound image list.
    bool AddItem(const QString& text, const QString& imageKey);
    QString Text() const;
    void SetText(const QString& text);

private:
    void SelectNoItem(const QString& text);

    QPointer<ImageList> m_images; // cleared if the list goes first
};

// A plain editable combo box (text and a drop-down list) that keeps Enter for the window. A class
// of its own, so that screen readers are told its name, not its text, as for ImageCombo.
class EditableCombo : public QComboBox {
    Q_OBJECT
public:
    explicit EditableCombo(QWidget* parent = nullptr);
};

QComboBox* MakeEditableCombo(QWidget* parent);

} // namespace toolkit
