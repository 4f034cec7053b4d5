#pragma once

#include <QImage>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include "toolkit/AviReader.h"

#include <optional>

namespace toolkit {

// Plays a silent AVI clip, repeating, on the button-face colour, which also shows through the
// clip's own background. Opening does not start it.
class Animation : public QWidget {
    Q_OBJECT
public:
    explicit Animation(QWidget* parent = nullptr);

    bool Open(const QString& path); // false (and nothing open) when the clip cannot be read
    // A clip read elsewhere (ReadAviFile, on a thread that may wait for its file system);
    // false (and nothing open) for none.
    bool Open(const std::optional<AviClip>& clip);
    void Play(); // from the first frame, repeating until Stop
    void Stop();
    bool IsOpen() const;
    bool IsPlaying() const;
    int CurrentFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void AnnounceState(); // tells screen readers that it started or stopped playing

    QVector<QImage> m_frames;
    QTimer m_timer;
    int m_current = 0;
};

} // namespace toolkit
