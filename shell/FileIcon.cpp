#include "shell/FileIcon.h"

#include "toolkit/ImageList.h"
#include "toolkit/ListView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// What one suffix resolved to: the theme icon and the pictures made of it so far.
struct IconEntry {
    QIcon icon;
    QPixmap small;
    QPixmap large;
};

// Looked up by a string_view of the name's bytes, so a hit costs no allocation.
struct BytesHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view bytes) const {
        return std::hash<std::string_view>{}(bytes);
    }
};
using EntryMap = std::unordered_map<std::string, IconEntry, BytesHash, std::equal_to<>>;

struct MimeIconCache {
    QString theme;    // the theme the entries were made with
    EntryMap suffix;  // by the bytes after the name's last dot (case kept, as the globs do)
    EntryMap dotless; // by the whole name, for names without a dot
    std::size_t mimeLookups = 0;

    void Clear() {
        suffix.clear();
        dotless.clear();
    }
};

MimeIconCache& Cache() {
    static MimeIconCache* cache = [] {
        auto* c = new MimeIconCache;
        // Pictures must go before the application object does.
        qAddPostRoutine([] { Cache().Clear(); });
        return c;
    }();
    return *cache;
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

    MimeIconCache& cache = Cache();
    const QString theme = QIcon::themeName();
    if (theme != cache.theme) {
        cache.Clear();
        cache.theme = theme;
    }
    const std::size_t dot = name.find_last_of('.');
    EntryMap& map = dot == std::string_view::npos ? cache.dotless : cache.suffix;
    const std::string_view key = dot == std::string_view::npos ? name : name.substr(dot + 1);
    auto it = map.find(key);
    if (it == map.end()) {
        // The type follows the extension alone, as the cache is keyed: "doc.ps.gz" and
        // "data.gz" get one icon, whichever was asked first (a name without a dot goes by
        // itself, as "Makefile" or "README").
        const std::string typeName =
            dot == std::string_view::npos ? std::string(name) : "x." + std::string(key);
        const QString fileName =
            QString::fromUtf8(typeName.data(), static_cast<qsizetype>(typeName.size()));
        it = map.emplace(std::string(key), IconEntry{ResolveIcon(fileName), {}, {}}).first;
    }
    IconEntry& entry = it->second;
    QPixmap& picture = small ? entry.small : entry.large;
    if (picture.isNull() && !entry.icon.isNull()) {
        picture = IconToPicture(entry.icon, small ? 16 : 32);
    }
    return picture;
}

void EnsureIconTheme() {
    QStringList paths = QIcon::themeSearchPaths();
    // A bare X server reports "hicolor": the fallback theme, which has application icons only
    // and no file-type icons, so it counts as no theme.
    const QString current = QIcon::themeName();
    if (current != QLatin1String("hicolor") && ThemeInstalled(current, paths)) {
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
    Cache().Clear();
    Cache().theme.clear();
    Cache().mimeLookups = 0;
}

IconCache::IconCache(toolkit::ImageList& images, toolkit::ListView& list, Source source)
    : m_images(images), m_list(list), m_source(std::move(source)),
      m_default(list.SmallIconId(QStringLiteral("Default"))) {
    if (m_default < 0) {
        m_default = 0;
    }
}

int IconCache::IconOf(std::uint32_t type, std::string_view extension,
                      const std::function<std::string()>& path) {
    if (type >= m_ofType.size()) {
        m_ofType.resize(type + std::size_t{1}, -1);
    }
    if (m_ofType[type] >= 0) {
        return m_ofType[type];
    }
    const QString key =
        QStringLiteral("Ico") +
        QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
    // One lookup per type: once the key is taken the add would fail anyway.
    const bool own = extension == "EXE" || extension == "ICO" || extension == "CUR" ||
                     extension == "ANI" || extension == "LNK";
    if (m_images.Count() < kMostPictures && !own && !m_images.Contains(key)) {
        try {
            const std::string file = path();
            m_images.Add(key, m_source ? m_source(file, SHGFI_SMALLICON)
                                       : GetFileIcon(file, SHGFI_SMALLICON));
        } catch (...) {
        }
    }
    const int icon = m_list.SmallIconId(key);
    if (icon < 0) {
        // Not cached (yet): the next file of this type asks again.
        return m_default;
    }
    m_ofType[type] = icon;
    return icon;
}
