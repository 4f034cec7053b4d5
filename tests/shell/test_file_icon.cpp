#include "shell/FileIcon.h"

#include "QtTestSupport.h"
#include "toolkit/ImageList.h"
#include "toolkit/ListView.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using Fixture = testsupport::TempFolder;
using testsupport::ScopedEnv;

// Keeps the process-wide icon theme settings of one test from the next.
class ThemeGuard {
public:
    ThemeGuard()
        : m_name(QIcon::themeName()), m_paths(QIcon::themeSearchPaths()),
          m_fallback(QIcon::fallbackThemeName()) {}
    ~ThemeGuard() {
        QIcon::setThemeSearchPaths(m_paths);
        QIcon::setThemeName(m_name);
        QIcon::setFallbackThemeName(m_fallback);
        ClearFileIconCache();
    }

private:
    QString m_name;
    QStringList m_paths;
    QString m_fallback;
};

const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 160, 0);

// Writes an icon theme of plain squares: each icon name is one colour, so the picture shows
// which name was used.
void WriteTheme(const Fixture& fs, const QString& folder, const QString& name,
                const std::vector<std::tuple<QString, int, QRgb>>& icons) {
    fs.Write(folder + "/" + name + "/index.theme",
             "[Icon Theme]\nName=" + name.toUtf8() +
                 "\nDirectories=16x16/mimetypes,48x48/mimetypes\n\n"
                 "[16x16/mimetypes]\nSize=16\nContext=MimeTypes\nType=Fixed\n\n"
                 "[48x48/mimetypes]\nSize=48\nContext=MimeTypes\nType=Fixed\n");
    for (const auto& [icon, size, colour] : icons) {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(colour);
        const QString file = fs.Path(
            QStringLiteral("%1/%2/%3x%3/mimetypes/%4.png").arg(folder, name).arg(size).arg(icon));
        QDir().mkpath(QFileInfo(file).path());
        ASSERT_TRUE(image.save(file));
    }
}

QRgb CentreOf(const QPixmap& picture) {
    const QImage image = picture.toImage();
    return image.pixel(image.width() / 2, image.height() / 2) | 0xFF000000u;
}

class FileIcon : public ::testing::Test {
protected:
    FileIcon() {
        WriteTheme(m_fs, "icons", "VespraTest",
                   {{"text-plain", 16, kBlue},
                    {"text-x-generic", 16, kRed},
                    {"application-x-generic", 48, kGreen}});
        QIcon::setThemeSearchPaths({m_fs.Path("icons")});
        QIcon::setFallbackThemeName(QString());
        QIcon::setThemeName("VespraTest");
        ClearFileIconCache();
    }

    ThemeGuard m_guard;
    Fixture m_fs;
};

TEST_F(FileIcon, TextFileGivesItsSmallThemeIcon) {
    const QPixmap picture = GetFileIcon("/srv/anna/notes.txt", SHGFI_SMALLICON);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(16, 16));
    EXPECT_EQ(picture.devicePixelRatio(), 1.0);
    EXPECT_EQ(CentreOf(picture), kBlue);
}

struct IconCase {
    const char* path;
    QRgb colour; // 0: no picture
};

void PrintTo(const IconCase& c, std::ostream* os) {
    *os << c.path;
}

class FileIconByName : public FileIcon, public ::testing::WithParamInterface<IconCase> {};

TEST_P(FileIconByName, UsesTheTypeIconThenTheGenericOne) {
    const IconCase c = GetParam();
    const QPixmap picture = GetFileIcon(c.path, SHGFI_SMALLICON);
    if (c.colour == 0) {
        EXPECT_TRUE(picture.isNull()) << c.path;
    } else {
        ASSERT_FALSE(picture.isNull()) << c.path;
        EXPECT_EQ(picture.size(), QSize(16, 16)) << c.path;
        EXPECT_EQ(CentreOf(picture), c.colour) << c.path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileIconByName,
    ::testing::Values(IconCase{"/a/report.txt", kBlue}, // its own icon name
                      IconCase{"/a/main.c", kRed},      // only the generic "text" icon exists
                      IconCase{"/a/README", kRed},      // a whole-name glob, no dot
                      IconCase{"/a/data.unknownext",
                               kGreen}, // an unknown type: the generic binary icon
                      IconCase{"/a/archive.xyz123", kGreen}, // scaled down from the 48 px icon
                      IconCase{"/a/photo.jpg", 0},           // neither image name is in the theme
                      IconCase{"relative.txt", kBlue},       // no folder at all
                      IconCase{"/a/\xff\xfe.txt", kBlue},    // a name that is not valid UTF-8
                      IconCase{"/a/folder/", 0}),            // no file name
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(FileIcon, NeverReadsTheFile) {
    // Content that says PNG in a file named .txt: only the name counts.
    m_fs.Write("pretend.txt", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\0'));
    EXPECT_EQ(CentreOf(GetFileIcon(m_fs.Bytes("pretend.txt"), SHGFI_SMALLICON)), kBlue);
    // And a file that does not exist has the icon of its name.
    EXPECT_EQ(CentreOf(GetFileIcon(m_fs.Bytes("missing.txt"), SHGFI_SMALLICON)), kBlue);
}

TEST_F(FileIcon, WithoutTheSmallFlagTheIconIs32) {
    const QPixmap picture = GetFileIcon("/a/b.txt", 0);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(32, 32));
}

TEST_F(FileIcon, LooksEachSuffixUpOnce) {
    EXPECT_EQ(FileIconMimeLookups(), 0u);
    for (int i = 0; i < 100; ++i) {
        GetFileIcon("/a/file" + std::to_string(i) + ".txt", SHGFI_SMALLICON);
    }
    EXPECT_EQ(FileIconMimeLookups(), 1u);
    GetFileIcon("/b/other.txt", 0); // another size of the same suffix
    EXPECT_EQ(FileIconMimeLookups(), 1u);
    GetFileIcon("/a/x.TXT", SHGFI_SMALLICON); // suffixes keep their case, as the globs do
    GetFileIcon("/a/x.jpg", SHGFI_SMALLICON);
    GetFileIcon("/a/y.jpg", SHGFI_SMALLICON); // no icon is remembered too
    GetFileIcon("/a/txt", SHGFI_SMALLICON);   // a whole name is not the suffix "txt"
    GetFileIcon("/b/txt", SHGFI_SMALLICON);
    EXPECT_EQ(FileIconMimeLookups(), 4u);
    EXPECT_EQ(CentreOf(GetFileIcon("/c/z.txt", SHGFI_SMALLICON)), kBlue);
}

TEST_F(FileIcon, AnExtensionHasOneIconWhicheverNameAskedFirst) {
    // "*.ps.gz" is a type of its own by the whole name (a document), but the icon goes by the
    // extension (an archive), so the order of the asking does not change what ".gz" shows.
    WriteTheme(m_fs, "icons", "VespraTest",
               {{"application-gzip", 16, kBlue}, {"x-office-document", 16, kRed}});
    ClearFileIconCache();
    GetFileIcon("/a/doc.ps.gz", SHGFI_SMALLICON);
    EXPECT_EQ(CentreOf(GetFileIcon("/a/data.gz", SHGFI_SMALLICON)), kBlue);
    ClearFileIconCache();
    EXPECT_EQ(CentreOf(GetFileIcon("/a/doc.ps.gz", SHGFI_SMALLICON)), kBlue);
    EXPECT_EQ(CentreOf(GetFileIcon("/a/report.ps", SHGFI_SMALLICON)), kRed);
}

TEST_F(FileIcon, PicturesOwnTheirPixels) {
    QPixmap first = GetFileIcon("/a/1.txt", SHGFI_SMALLICON);
    const QPixmap second = GetFileIcon("/a/2.txt", SHGFI_SMALLICON);
    // Painting over one picture leaves the next one alone.
    first.fill(Qt::black);
    EXPECT_EQ(CentreOf(second), kBlue);
    EXPECT_EQ(CentreOf(GetFileIcon("/a/3.txt", SHGFI_SMALLICON)), kBlue);
}

TEST_F(FileIcon, ANewThemeIsLookedUpAgain) {
    EXPECT_EQ(CentreOf(GetFileIcon("/a/1.txt", SHGFI_SMALLICON)), kBlue);
    WriteTheme(m_fs, "icons", "VespraOther", {{"text-plain", 16, kGreen}});
    QIcon::setThemeName("VespraOther");
    EXPECT_EQ(CentreOf(GetFileIcon("/a/1.txt", SHGFI_SMALLICON)), kGreen);
}

TEST(IconToPicture, FitsAnyIconIntoTheSquare) {
    EXPECT_TRUE(IconToPicture(QIcon(), 16).isNull());

    QPixmap large(48, 48);
    large.fill(Qt::red);
    const QPixmap fromLarge = IconToPicture(QIcon(large), 16);
    EXPECT_EQ(fromLarge.size(), QSize(16, 16));
    EXPECT_EQ(CentreOf(fromLarge), kRed);

    QPixmap small(8, 8);
    small.fill(Qt::blue);
    const QPixmap fromSmall = IconToPicture(QIcon(small), 16);
    ASSERT_EQ(fromSmall.size(), QSize(16, 16));
    const QImage image = fromSmall.toImage();
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);           // the margin stays clear
    EXPECT_EQ(image.pixel(8, 8) | 0xFF000000u, kBlue); // the icon sits in the middle

    QPixmap wide(32, 16);
    wide.fill(Qt::red);
    EXPECT_EQ(IconToPicture(QIcon(wide), 16).size(), QSize(16, 16));
}

class EnsureTheme : public ::testing::Test {
protected:
    EnsureTheme()
        : m_dataDirs("XDG_DATA_DIRS", (m_fs.Path("share1") + ":" + m_fs.Path("share2")).toUtf8()),
          m_dataHome("XDG_DATA_HOME", m_fs.Path("local").toUtf8()),
          m_home("HOME", m_fs.Path("home").toUtf8()) {
        m_fs.MakeDir("home");
        m_fs.MakeDir("local");
    }

    ThemeGuard m_guard;
    Fixture m_fs;
    ScopedEnv m_dataDirs, m_dataHome, m_home;
};

TEST_F(EnsureTheme, WithoutAThemeSetsAdwaitaFromTheDataFolders) {
    WriteTheme(m_fs, "share1/icons", "hicolor", {});
    WriteTheme(m_fs, "share2/icons", "Adwaita", {{"text-x-generic", 16, kRed}});
    QIcon::setThemeSearchPaths({":/icons"});
    QIcon::setThemeName(QString());
    EnsureIconTheme();
    EXPECT_EQ(QIcon::themeName(), "Adwaita");
    EXPECT_TRUE(QIcon::themeSearchPaths().contains(m_fs.Path("share1/icons")));
    EXPECT_TRUE(QIcon::themeSearchPaths().contains(m_fs.Path("share2/icons")));
    // The icon comes from the theme found; the MIME database is not asked here, since these
    // data folders hold none.
    EXPECT_EQ(CentreOf(IconToPicture(QIcon::fromTheme("text-x-generic"), 16)), kRed);
}

TEST_F(EnsureTheme, FallsBackToHicolorAndReplacesAMissingTheme) {
    WriteTheme(m_fs, "share1/icons", "hicolor", {});
    QIcon::setThemeSearchPaths({":/icons"});
    QIcon::setThemeName("NoSuchTheme");
    EnsureIconTheme();
    EXPECT_EQ(QIcon::themeName(), "hicolor");
}

TEST_F(EnsureTheme, KeepsAnInstalledTheme) {
    WriteTheme(m_fs, "mine", "Mine", {});
    WriteTheme(m_fs, "share1/icons", "Adwaita", {});
    QIcon::setThemeSearchPaths({m_fs.Path("mine")});
    QIcon::setThemeName("Mine");
    EnsureIconTheme();
    EXPECT_EQ(QIcon::themeName(), "Mine");
    EXPECT_EQ(QIcon::themeSearchPaths(), QStringList{m_fs.Path("mine")});
}

TEST(InstalledTheme, TextFileHasASmallIcon) {
    ThemeGuard guard;
    EnsureIconTheme();
    if (QIcon::themeName() != "Adwaita") {
        GTEST_SKIP() << "no Adwaita icon theme installed";
    }
    ClearFileIconCache();
    const QPixmap text = GetFileIcon("/docs/notes.txt", SHGFI_SMALLICON);
    ASSERT_FALSE(text.isNull());
    EXPECT_EQ(text.size(), QSize(16, 16));
    const QPixmap unknown = GetFileIcon("/docs/data.zz9unknown", SHGFI_SMALLICON);
    ASSERT_FALSE(unknown.isNull());
    EXPECT_EQ(unknown.size(), QSize(16, 16));
}

} // namespace

// The result list's icons by type: one picture asked per type, the types with pictures of their
// own never asked, and past the image list's pictures the default.
TEST(IconCache, AsksEachTypeOnceAndStopsAtTheImageListsPictures) {
    toolkit::ImageList images;
    QPixmap picture(16, 16);
    picture.fill(Qt::gray);
    ASSERT_TRUE(images.Add(QStringLiteral("Default"), picture));
    ASSERT_TRUE(images.Add(QStringLiteral("IcoEXE"), picture));
    toolkit::ListView list;
    list.SetSmallIcons(&images);
    std::vector<std::string> asked;
    IconCache cache(images, list, [&](const std::string& path, std::uint32_t flags) {
        EXPECT_EQ(flags, SHGFI_SMALLICON);
        asked.push_back(path);
        QPixmap p(16, 16);
        p.fill(Qt::blue);
        return p;
    });
    const int defaultIcon = list.SmallIconId(QStringLiteral("Default"));
    const int txt = cache.IconOf(0, "TXT", [] { return std::string("/d/a.txt"); });
    EXPECT_EQ(txt, list.SmallIconId(QStringLiteral("IcoTXT")));
    EXPECT_NE(txt, defaultIcon);
    EXPECT_EQ(cache.IconOf(0, "TXT", [] { return std::string("/d/b.txt"); }), txt);
    EXPECT_EQ(cache.IconOf(1, "EXE", [] { return std::string("/d/a.exe"); }),
              list.SmallIconId(QStringLiteral("IcoEXE")));
    EXPECT_EQ(cache.IconOf(2, "LNK", [] { return std::string("/d/a.lnk"); }), defaultIcon);
    EXPECT_EQ(asked, std::vector<std::string>{"/d/a.txt"});
    for (std::uint32_t type = 3; images.Count() < IconCache::kMostPictures; ++type)
        cache.IconOf(type, "T" + std::to_string(type), [] { return std::string("/d/x"); });
    const std::size_t before = asked.size();
    EXPECT_EQ(cache.IconOf(500, "LATE", [] { return std::string("/d/x.late"); }), defaultIcon);
    EXPECT_EQ(asked.size(), before);
}
