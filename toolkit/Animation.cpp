#include "toolkit/Animation.h"

#include "toolkit/AviReader.h"

#include <QFile>
#include <QPainter>

#include <algorithm>

namespace toolkit {

Animation::Animation(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_frames.isEmpty())
            return;
        m_current = (m_current + 1) % static_cast<int>(m_frames.size());
        update();
    });
}

bool Animation::Open(const QString& path) {
    // A clip that is there but cannot be read counts as no clip.
    return Open(ReadAviFile(QFile::encodeName(path).toStdString()));
}

bool Animation::Open(const std::optional<AviClip>& clip) {
    Stop();
    m_frames.clear();
    m_current = 0;
    if (clip) {
        for (const auto& pixels : clip->frames) {
            QImage frame(clip->width, clip->height, QImage::Format_ARGB32);
            for (int y = 0; y < clip->height; ++y)
                std::copy_n(pixels.data() + std::size_t(y) * std::size_t(clip->width), clip->width,
                            reinterpret_cast<std::uint32_t*>(frame.scanLine(y)));
            m_frames.push_back(frame);
        }
        const int ms =
            static_cast<int>(std::max<std::uint32_t>(1, clip->microSecondsPerFrame / 1000));
        m_timer.setInterval(ms);
    }
    update();
    return !m_frames.isEmpty();
}

void Animation::Play() {
    if (m_frames.isEmpty())
        return;
    m_current = 0;
    update();
    m_timer.start();
}

void Animation::Stop() {
    m_timer.stop();
    update();
}

bool Animation::IsOpen() const {
    return !m_frames.isEmpty();
}

bool Animation::IsPlaying() const {
    return m_timer.isActive();
}

int Animation::CurrentFrame() const {
    return m_current;
}

void Animation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    if (m_frames.isEmpty())
        return;
    const QImage& frame = m_frames.at(m_current);
    const QPoint at((width() - frame.width()) / 2, (height() - frame.height()) / 2);
    painter.drawImage(at, frame);
}

} // namespace toolkit
