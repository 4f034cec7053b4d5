#pragma once

#include <QWidget>

class QLabel;

namespace toolkit {

// A status bar with one text panel, docked to the bottom edge of its window at full width.
// Setting the text paints it at once, also inside a call that does not yield to the event loop.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);

    void SetPanelText(const QString& text);
    QString PanelText() const;
    void SetPanelWidth(double twips, double minTwips);

signals:
    void panelTextChanged(const QString& text); // every set, also of the same text

protected:
    bool eventFilter(QObject* watched, QEvent* event) override; // follows the window's size

private:
    QLabel* m_panel;
};

} // namespace toolkit
