#include "toolkit/Animation.h"

#include "toolkit/Accessibility.h"
#include "toolkit/AviReader.h"

#include <QAccessible>

#include <QFile>
#include <QPainter>

#include <algorithm>

namespace toolkit {

Animation::Animation(QWidget* parent) : QWidget(parent) {
    InstallAccessibleInterfaces();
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
        // The clip's background is the colour of its first frame's top-left pixel. It was drawn
        // for some light button face; the control's own button face shows there instead, so that
        // the clip stands on the window's colour in any theme.
        const std::uint32_t background =
            clip->frames.empty() || clip->frames.front().empty() ? 0 : clip->frames.front().front();
        for (const auto& pixels : clip->frames) {
            QImage frame(clip->width, clip->height, QImage::Format_ARGB32);
            for (int y = 0; y < clip->height; ++y) {
                auto* line = reinterpret_cast<std::uint32_t*>(frame.scanLine(y));
                std::copy_n(pixels.data() + std::size_t(y) * std::size_t(clip->width), clip->width,
                            line);
                std::replace(line, line + clip->width, background, std::uint32_t{0});
            }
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
    AnnounceState();
}

void Animation::Stop() {
    const bool wasPlaying = m_timer.isActive();
    m_timer.stop();
    update();
    if (wasPlaying)
        AnnounceState();
}

void Animation::AnnounceState() {
    QAccessible::State changed;
    changed.animated = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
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
