/*
 * Checks that OpenWithDefaultProgram turns a path into a file URL that keeps the path's exact
 * bytes. The fixture registers m_catcher with QDesktopServices for the file scheme, so a URL meant
 * for the desktop lands in urls, where the tests read it back. That registration is global to the
 * process and lasts as long as one fixture object.
 */
#include "shell/OpenFile.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Takes the place of the desktop for file URLs, so no program is started.
class Catcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

class OpenFile : public ::testing::Test {
protected:
    // Qt finds the slot by this name at run time, so renaming Catcher::open means changing the
    // string too.
    OpenFile() { QDesktopServices::setUrlHandler("file", &m_catcher, "open"); }
    // This body runs before m_catcher is destroyed, so Qt is not left with a dead handler.
    ~OpenFile() override { QDesktopServices::unsetUrlHandler("file"); }

    // The bytes of the path the desktop would open.
    static std::string PathBytes(const QUrl& url) {
        // FullyEncoded keeps %E9 as an escape, which then decodes to the single byte 0xE9; a
        // decoded QString could not carry bytes that are not valid UTF-8.
        return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())
            .toStdString();
    }

    Catcher m_catcher;
};

struct PathCase {
    const char* what;
    std::string path;
    const char* encoded; // the URL as the desktop receives it
};

TEST_F(OpenFile, HandsTheExactPathBytesToTheDesktop) {
    const std::vector<PathCase> cases = {
        {"plain", "/srv/anna/report.txt", "file:///srv/anna/report.txt"},
        {"spaces", "/srv/anna/my report.txt", "file:///srv/anna/my%20report.txt"},
        {"Chinese", "/文档/报告.txt", "file:///%E6%96%87%E6%A1%A3/%E6%8A%A5%E5%91%8A.txt"},
        {"not UTF-8", "/srv/caf\xe9/\xff\xfe.bin", "file:///srv/caf%E9/%FF%FE.bin"},
        {"URL characters", "/srv/a#b?c%d;e&f=g+h.txt",
         "file:///srv/a%23b%3Fc%25d%3Be%26f%3Dg%2Bh.txt"},
        {"backslash and quotes", "/srv/a\\b'c\"d$(e).txt",
         "file:///srv/a%5Cb%27c%22d%24%28e%29.txt"},
        {"root", "/", "file:///"},
    };
    for (const PathCase& c : cases) {
        // The cases share one fixture, so the last URL has to go before the count is checked.
        m_catcher.urls.clear();
        EXPECT_TRUE(OpenWithDefaultProgram(c.path)) << c.what;
        ASSERT_EQ(m_catcher.urls.size(), 1) << c.what;
        const QUrl url = m_catcher.urls.first();
        EXPECT_EQ(url.scheme(), "file") << c.what;
        EXPECT_FALSE(url.hasQuery()) << c.what;
        EXPECT_FALSE(url.hasFragment()) << c.what;
        EXPECT_EQ(PathBytes(url), c.path) << c.what;
        EXPECT_EQ(url.toEncoded().toStdString(), c.encoded) << c.what;
    }
}

TEST_F(OpenFile, ValidNamesAlsoReadBackAsLocalFiles) {
    OpenWithDefaultProgram("/文档/my report #1.txt");
    ASSERT_EQ(m_catcher.urls.size(), 1);
    EXPECT_EQ(m_catcher.urls.first().toLocalFile(), QStringLiteral("/文档/my report #1.txt"));
}

TEST_F(OpenFile, AnEmptyPathOpensNothing) {
    EXPECT_FALSE(OpenWithDefaultProgram(""));
    EXPECT_TRUE(m_catcher.urls.isEmpty());
}

} // namespace

#include "test_open_file.moc"
