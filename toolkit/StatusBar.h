#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace toolkit {

// A status bar with one text panel, docked to the bottom edge of its window at full width. The
// panel stretches with the bar and fills it, down to its minimum width. Setting the text paints it
// at once, also inside a call that does not yield to the event loop. Screen readers know it as a
// status bar whose value is the panel's text.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);

    // Now: painted at once. AtNextPump: shown and painted when the event loop next runs, for
    // texts that follow each other faster than showing each would be worth.
    enum class Paint { Now, AtNextPump };
    void SetPanelText(const QString& text, Paint paint = Paint::Now);
    // Paints the latest text at once, also one set to wait for the event loop.
    void PaintNow();
    QString PanelText() const;
    void SetPanelMinWidth(double twips);
    // Tells screen readers the panel's text as news, which they speak at once without being
    // asked (the end of a search). Changes of the text alone are only there to be read.
    void Announce();

signals:
    void panelTextChanged(const QString& text); // every set, also of the same text

protected:
    bool eventFilter(QObject* watched, QEvent* event) override; // follows the window's size
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void ApplyPending();
    void ShowText(const QString& text); // into the panel, and tells screen readers
    void Dock();
    void LayoutPanel();

    QLabel* m_panel;
    class StatusNotice* m_notice;     // what Announce() shows to screen readers
    std::optional<QString> m_pending; // set, not yet shown
    int m_minWidth = 0;               // pixels
};

// The status bar's news for screen readers: a notification inside the bar, shown anew with each
// text told, and nothing on the screen (it has no size).
class StatusNotice : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

} // namespace toolkit
