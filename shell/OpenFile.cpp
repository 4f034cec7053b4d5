#include "shell/OpenFile.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QUrl>

bool OpenWithDefaultProgram(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // Percent-encoding the bytes themselves keeps a name that is not valid UTF-8 exact; the
    // desktop decodes the URL back to the same bytes.
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    const QUrl url = QUrl::fromEncoded(QByteArrayLiteral("file://") + bytes.toPercentEncoding("/"),
                                       QUrl::StrictMode);
    if (!url.isValid()) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}
