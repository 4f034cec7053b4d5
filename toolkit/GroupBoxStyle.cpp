/*
 * Paints a group box's frame once into a pixmap and copies that pixmap while nothing the frame
 * depends on changes. Each such paint builds a key from the option, painter and box, looks it up
 * in a short list, has the base style draw only on a miss, and ends by drawing the list's front
 * entry.
 */
#include "toolkit/GroupBoxStyle.h"

#include <QApplication>
#include <QGroupBox>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace toolkit {

namespace {

// A box whose size or look changes keeps its few latest frames.
constexpr std::size_t kFramesKept = 4;

} // namespace

// A fresh instance of the application's style as the base: the proxy owns its base.
GroupBoxStyle::GroupBoxStyle()
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

// Leaves out the pixmap, since a lookup key has none yet.
bool GroupBoxStyle::Frame::SameAs(const Frame& other) const {
    return size == other.size && state == other.state && direction == other.direction &&
           palette == other.palette && ratio == other.ratio && lineWidth == other.lineWidth &&
           midLineWidth == other.midLineWidth && features == other.features &&
           fontHeight == other.fontHeight && title == other.title && checkable == other.checkable;
}

void GroupBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    const auto* frameOption = qstyleoption_cast<const QStyleOptionFrame*>(option);
    // The cast gives null for a null option, so testing frameOption first makes option->rect
    // readable.
    if (element != PE_FrameGroupBox || frameOption == nullptr || painter == nullptr ||
        painter->device() == nullptr || option->rect.isEmpty()) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    Frame key;
    key.size = option->rect.size();
    key.state = static_cast<int>(option->state);
    key.direction = static_cast<int>(option->direction);
    key.palette = option->palette.cacheKey();
    key.ratio = painter->device()->devicePixelRatioF();
    key.lineWidth = frameOption->lineWidth;
    key.midLineWidth = frameOption->midLineWidth;
    key.features = static_cast<int>(frameOption->features);
    key.fontHeight = option->fontMetrics.height();
    // The frame's top may depend on the box's title and check box.
    if (const auto* box = qobject_cast<const QGroupBox*>(widget)) {
        key.title = box->title();
        key.checkable = box->isCheckable();
    }
    auto found = m_frames.begin();
    while (found != m_frames.end() && !found->SameAs(key)) {
        ++found;
    }
    if (found == m_frames.end()) {
        // In device pixels: 200 by 100 at ratio 1.5 gives 300 by 150, still drawn as 200 by 100.
        key.pixmap = QPixmap(key.size * key.ratio);
        key.pixmap.setDevicePixelRatio(key.ratio);
        key.pixmap.fill(Qt::transparent);
        // The pixmap begins at 0,0, so a frame keeping its own offset would be shifted and cut
        // off.
        QStyleOptionFrame atOrigin(*frameOption);
        atOrigin.rect = QRect(QPoint(0, 0), key.size);
        QPainter framePainter(&key.pixmap);
        QProxyStyle::drawPrimitive(element, &atOrigin, &framePainter, widget);
        // The painter must release the pixmap before key is moved away.
        framePainter.end();
        if (m_frames.size() >= kFramesKept) {
            m_frames.pop_back();
        }
        m_frames.insert(m_frames.begin(), std::move(key));
    } else if (found != m_frames.begin()) {
        // With A B C kept and C found, the order becomes C A B; the least recently used stays
        // last, where pop_back() takes it.
        std::rotate(m_frames.begin(), found, found + 1);
    }
    painter->drawPixmap(option->rect.topLeft(), m_frames.front().pixmap);
}

void KeepGroupBoxFrame(QGroupBox* box) {
    auto* style = new GroupBoxStyle;
    // setStyle() takes no ownership, so the parent is what deletes the style.
    style->setParent(box);
    box->setStyle(style);
}

} // namespace toolkit
