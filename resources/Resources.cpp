#include "resources/Resources.h"

#include <QBitmap>
#include <QColor>
#include <QHash>
#include <QImage>

// Q_INIT_RESOURCE declares a function at the scope where it is used, so it must stay outside
// any namespace. Calling it from Init() keeps the resources linked in from a static library.
static void InitVespraResources() {
    Q_INIT_RESOURCE(resources);
}

namespace resources {

namespace {

// The mask colour of every picture: its pixels are the transparent background.
constexpr QRgb kMask = qRgb(192, 192, 192);

QImage LoadMasked(const QString& file) {
    QImage image(file);
    if (image.isNull()) {
        return image;
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0x00FFFFFF) == (kMask & 0x00FFFFFF)) {
                line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    return image;
}

// A light rim around the dark opaque pixels: each transparent pixel beside one of them.
QImage WithLightRim(const QImage& picture) {
    constexpr int kDark = 110; // lightness under which a pixel needs the rim
    const QRgb rim = qRgba(224, 224, 224, 230);
    QImage out = picture;
    const auto darkAt = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height())
            return false;
        const QRgb p = picture.pixel(x, y);
        return qAlpha(p) > 128 && QColor(p).lightness() < kDark;
    };
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(picture.pixel(x, y)) != 0)
                continue;
            bool beside = false;
            for (int dy = -1; dy <= 1 && !beside; ++dy)
                for (int dx = -1; dx <= 1 && !beside; ++dx)
                    beside = (dx || dy) && darkAt(x + dx, y + dy);
            if (beside)
                out.setPixel(x, y, rim);
        }
    }
    return out;
}

// Images rather than pixmaps are kept, since they may outlive the application object.
const QImage& Cached(const QString& name) {
    static QHash<QString, QImage> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        Init();
        it = cache.insert(name, LoadMasked(QStringLiteral(":/vespra/pictures/%1.xpm").arg(name)));
    }
    return *it;
}

} // namespace

void Init() {
    static const bool done = [] {
        InitVespraResources();
        return true;
    }();
    (void)done;
}

QPixmap ProgramIcon() {
    return QPixmap::fromImage(Cached(QStringLiteral("vespra")));
}

const QStringList& PictureKeys() {
    static const QStringList keys = {
        QStringLiteral("dirvenet"), QStringLiteral("525floppy"), QStringLiteral("cddrive"),
        QStringLiteral("drive1"),   QStringLiteral("dirve2"),    QStringLiteral("drivedsc"),
        QStringLiteral("35floppy"), QStringLiteral("default"),   QStringLiteral("ico"),
        QStringLiteral("exe"),      QStringLiteral("cur"),       QStringLiteral("ani"),
        QStringLiteral("lnk"),
    };
    return keys;
}

QPixmap Picture(const QString& key) {
    if (!PictureKeys().contains(key)) {
        return {};
    }
    return QPixmap::fromImage(Cached(key));
}

QPixmap PictureOn(const QString& key, const QColor& background) {
    if (!PictureKeys().contains(key))
        return {};
    if (background.lightness() >= 128)
        return Picture(key);
    return QPixmap::fromImage(WithLightRim(Cached(key)));
}

} // namespace resources
