#include "toolkit/StatusBar.h"

#include "toolkit/Twips.h"

#include <QEvent>
#include <QLabel>
#include <QResizeEvent>

namespace toolkit {

StatusBar::StatusBar(QWidget* parent) : QWidget(parent), m_panel(new QLabel(this)) {
    m_panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_panel->setTextFormat(Qt::PlainText);
    m_panel->setObjectName(QStringLiteral("panel1"));
    setFocusPolicy(Qt::NoFocus);
    resize(parent ? parent->width() : 100, TwipsToPixels(270, logicalDpiY()));
    if (parent)
        parent->installEventFilter(this);
    Dock();
}

void StatusBar::SetPanelText(const QString& text, Paint paint) {
    m_panel->setText(text);
    // The busy search does not give the event loop a chance before its next step.
    if (paint == Paint::Now) {
        m_panel->repaint();
    }
    emit panelTextChanged(text);
}

QString StatusBar::PanelText() const {
    return m_panel->text();
}

void StatusBar::SetPanelMinWidth(double twips) {
    m_minWidth = TwipsToPixels(twips, logicalDpiX());
    LayoutPanel();
}

bool StatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        Dock();
    return QWidget::eventFilter(watched, event);
}

void StatusBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutPanel();
}

void StatusBar::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    Dock();
}

void StatusBar::Dock() {
    QWidget* owner = parentWidget();
    if (!owner)
        return;
    const QRect wanted(0, owner->height() - height(), owner->width(), height());
    if (geometry() != wanted)
        setGeometry(wanted);
}

void StatusBar::LayoutPanel() {
    m_panel->setGeometry(0, 0, std::max(width(), m_minWidth), height());
}

} // namespace toolkit
