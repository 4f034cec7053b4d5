#include "toolkit/StatusBar.h"

#include "toolkit/Accessibility.h"
#include "toolkit/Twips.h"

#include <QAccessible>
#include <QEvent>
#include <QLabel>
#include <QResizeEvent>

namespace toolkit {

StatusBar::StatusBar(QWidget* parent)
    : QWidget(parent), m_panel(new QLabel(this)), m_notice(new StatusNotice(this)) {
    InstallAccessibleInterfaces();
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setFocusPolicy(Qt::NoFocus);
    m_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_notice->setGeometry(0, 0, 0, 0);
    m_notice->hide();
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
    if (paint == Paint::Now) {
        m_pending.reset();
        ShowText(text);
        // The busy search does not give the event loop a chance before its next step.
        m_panel->repaint();
    } else {
        // The label takes the text when the event loop next runs: laying out a label for each
        // of thousands of texts would cost more than what they tell.
        if (!m_pending) {
            QMetaObject::invokeMethod(this, &StatusBar::ApplyPending, Qt::QueuedConnection);
        }
        m_pending = text;
    }
    emit panelTextChanged(text);
}

void StatusBar::ApplyPending() {
    if (m_pending) {
        ShowText(*m_pending);
        m_pending.reset();
        // Painted in this turn of the event loop, which may be the only one for a while.
        m_panel->repaint();
    }
}

void StatusBar::PaintNow() {
    if (m_pending) {
        ApplyPending();
    } else {
        m_panel->repaint();
    }
}

void StatusBar::ShowText(const QString& text) {
    const QString old = m_panel->text();
    m_panel->setText(text);
    // Told to screen readers only when one listens: thousands of texts may follow each other
    // in a search.
    if (QAccessible::isActive() && old != text) {
        QAccessibleTextUpdateEvent event(this, 0, old, text);
        QAccessible::updateAccessibility(&event);
    }
}

void StatusBar::Announce() {
    PaintNow();
    // A notification that appears is spoken as it appears: hidden and shown again, the same
    // text is spoken again too.
    m_notice->hide();
    m_notice->setAccessibleName(m_panel->text());
    m_notice->show();
}

QString StatusBar::PanelText() const {
    return m_pending ? *m_pending : m_panel->text();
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
