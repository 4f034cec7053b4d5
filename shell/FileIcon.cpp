#include "shell/FileIcon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>

#include <string_view>

namespace {

// What one suffix resolved to: the theme icon and the pictures made of it so far.
struct IconEntry {
    QIcon icon;
    QPixmap small;
    QPixmap large;
};

struct IconCache {
    QString theme; // the theme the entries were made with
    QHash<QString, IconEntry> entries;
    std::size_t mimeLookups = 0;
};

IconCache& Cache() {
    static IconCache* cache = [] {
        auto* c = new IconCache;
        // Pictures must go before the application object does.
        qAddPostRoutine([] { Cache().entries.clear(); });
        return c;
    }();
    return *cache;
}

// The name part the MIME globs see, and the key it is cached under: the text after the last
// dot, or the whole name when it has none.
QString CacheKeyOf(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0) {
        return QStringLiteral("/") + fileName; // a whole name never clashes with a suffix
    }
    return fileName.mid(dot + 1);
}

QIcon ResolveIcon(const QString& fileName) {
    static const QMimeDatabase db;
    ++Cache().mimeLookups;
    const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
            return QIcon::fromTheme(name);
        }
    }
    return {};
}

bool ThemeInstalled(const QString& name, const QStringList& searchPaths) {
    if (name.isEmpty()) {
        return false;
    }
    for (const QString& path : searchPaths) {
        if (QFileInfo::exists(path + u'/' + name + QStringLiteral("/index.theme"))) {
            return true;
        }
    }
    return false;
}

} // namespace

QPixmap IconToPicture(const QIcon& icon, int size) {
    if (icon.isNull() || size <= 0) {
        return {};
    }
    const QSize want(size, size);
    QPixmap picture = icon.pixmap(want, 1.0);
    if (picture.isNull()) {
        return {};
    }
    picture.setDevicePixelRatio(1.0);
    if (picture.size() == want) {
        return picture;
    }
    // A theme without this size gives a smaller or larger picture: fit it into the square.
    QPixmap square(want);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSize fitted = picture.size();
    if (fitted.width() > size || fitted.height() > size) {
        fitted = fitted.scaled(want, Qt::KeepAspectRatio);
    }
    painter.drawPixmap(
        QRect(QPoint((size - fitted.width()) / 2, (size - fitted.height()) / 2), fitted), picture);
    painter.end();
    return square;
}

QPixmap GetFileIcon(const std::string& path, std::uint32_t flags) {
    const bool small = (flags & SHGFI_SMALLICON) != 0;
    const std::string_view bytes(path);
    const std::size_t slash = bytes.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? bytes : bytes.substr(slash + 1);
    if (name.empty()) {
        return {};
    }
    const QString fileName = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));

    IconCache& cache = Cache();
    const QString theme = QIcon::themeName();
    if (theme != cache.theme) {
        cache.entries.clear();
        cache.theme = theme;
    }
    const QString key = CacheKeyOf(fileName);
    auto it = cache.entries.find(key);
    if (it == cache.entries.end()) {
        it = cache.entries.insert(key, IconEntry{ResolveIcon(fileName), {}, {}});
    }
    QPixmap& picture = small ? it->small : it->large;
    if (picture.isNull() && !it->icon.isNull()) {
        picture = IconToPicture(it->icon, small ? 16 : 32);
    }
    return picture;
}

void EnsureIconTheme() {
    QStringList paths = QIcon::themeSearchPaths();
    if (ThemeInstalled(QIcon::themeName(), paths)) {
        return;
    }
    // The freedesktop icon folders: the user's, then those of every data folder.
    QStringList candidates;
    candidates << QDir::homePath() + QStringLiteral("/.icons");
    for (const QString& data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        candidates << data + QStringLiteral("/icons");
    }
    bool added = false;
    for (const QString& folder : candidates) {
        if (!paths.contains(folder) && QFileInfo(folder).isDir()) {
            paths << folder;
            added = true;
        }
    }
    if (added) {
        QIcon::setThemeSearchPaths(paths);
    }
    for (const QString& theme : {QStringLiteral("Adwaita"), QStringLiteral("hicolor")}) {
        if (ThemeInstalled(theme, paths)) {
            QIcon::setThemeName(theme);
            if (QIcon::fallbackThemeName().isEmpty()) {
                QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
            }
            return;
        }
    }
}

std::size_t FileIconMimeLookups() {
    return Cache().mimeLookups;
}

void ClearFileIconCache() {
    Cache().entries.clear();
    Cache().theme.clear();
    Cache().mimeLookups = 0;
}
