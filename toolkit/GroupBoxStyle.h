#pragma once

#include <QPixmap>
#include <QProxyStyle>

#include <vector>

class QGroupBox;

namespace toolkit {

// The application's style with the frame of a group box drawn once for each size and look and
// kept. Some styles (Fusion) load the frame's picture from the resources on every paint, and
// loading a picture asks the C library for the local time zone, a look at the system's zone file
// each time the box or anything inside it is painted.
class GroupBoxStyle : public QProxyStyle {
public:
    GroupBoxStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    struct Frame {
        QSize size;
        int state = 0;
        int direction = 0;
        qint64 palette = 0;
        qreal ratio = 1;
        int lineWidth = 0;
        int midLineWidth = 0;
        int features = 0;
        int fontHeight = 0;
        QString title;
        bool checkable = false;
        QPixmap pixmap;

        bool SameAs(const Frame& other) const;
    };
    mutable std::vector<Frame> m_frames; // the latest first
};

// Gives the box that style (the box owns it).
void KeepGroupBoxFrame(QGroupBox* box);

} // namespace toolkit
