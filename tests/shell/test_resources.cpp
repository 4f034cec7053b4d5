/*
 * Checks the pictures that the resources functions hand out: their keys, sizes, colours,
 * transparency and their look on a dark background. Inspect sorts a picture's pixels by alpha and
 * gathers the opaque colours, and the size and depth tests judge those counts. The fixture calls
 * resources::Init before each test, and the parameterized tests inherit that step. The last test
 * paints pictures onto a dark image and measures the light around their outlines.
 */
#include "resources/Resources.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// The 16 colours of the standard VGA palette.
const QSet<QRgb>& Vga16() {
    // Built on the first call and kept, so the returned reference stays valid. qRgb sets alpha to
    // 255, which is why the opaque pixels gathered by Inspect can be looked up here directly.
    static const QSet<QRgb> colours = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
    };
    return colours;
}

struct PixelStats {
    QSet<QRgb> opaqueColours;
    int transparent = 0;
    int opaque = 0;
    int partlyTransparent = 0;
};

// The three counters add up to width times height, since each pixel falls in one branch.
// Format_ARGB32 gives one layout to read whatever the pixmap uses, with colours not multiplied by
// alpha.
PixelStats Inspect(const QPixmap& picture) {
    PixelStats stats;
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 0) {
                ++stats.transparent;
            } else if (qAlpha(p) == 255) {
                ++stats.opaque;
                stats.opaqueColours.insert(p | 0xFF000000u);
            } else {
                ++stats.partlyTransparent;
            }
        }
    }
    return stats;
}

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override { resources::Init(); }
};

TEST_F(ResourcesTest, KeysAreTheThirteenInTheListOrder) {
    // The lists are compared item by item, so order and spelling both count. The keys dirvenet and
    // dirve2 are expected exactly as written, and the parameter list of PictureTest uses the same
    // strings.
    const QStringList expected = {"dirvenet", "525floppy", "cddrive", "drive1", "dirve2",
                                  "drivedsc", "35floppy",  "default", "ico",    "exe",
                                  "cur",      "ani",       "lnk"};
    EXPECT_EQ(resources::PictureKeys(), expected);
}

struct PictureCase {
    const char* key;
    int width;
    int height;
    int colours; // the colour depth the picture is drawn in
};

// GoogleTest finds this by argument lookup and shows the key in its messages instead of the raw
// bytes of the struct.
void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.key;
}

class PictureTest : public ResourcesTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureTest, HasItsSizeDepthAndATransparentBackground) {
    const PictureCase c = GetParam();
    const QPixmap picture = resources::Picture(QString::fromLatin1(c.key));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), c.width);
    EXPECT_EQ(picture.height(), c.height);

    const PixelStats stats = Inspect(picture);
    // The grey mask is the background: some of it shows, none of it is left opaque.
    EXPECT_GT(stats.transparent, 0);
    // The division is in whole numbers: in a 16 by 16 picture, 52 opaque and 204 transparent
    // pixels pass (52 > 51), while 51 and 205 fail (51 > 51).
    EXPECT_GT(stats.opaque, stats.transparent / 4) << "mostly empty";
    EXPECT_EQ(stats.partlyTransparent, 0);
    EXPECT_FALSE(stats.opaqueColours.contains(qRgb(192, 192, 192)));
    EXPECT_LE(stats.opaqueColours.size(), c.colours);
    if (c.colours == 16) {
        for (QRgb colour : stats.opaqueColours) {
            EXPECT_TRUE(Vga16().contains(colour)) << std::hex << colour;
        }
    }
    // Drawn, not a blank square: at least black outlines and one more colour.
    EXPECT_GE(stats.opaqueColours.size(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    AllPictures, PictureTest,
    ::testing::Values(PictureCase{"dirvenet", 16, 16, 256}, PictureCase{"525floppy", 16, 15, 256},
                      PictureCase{"cddrive", 16, 16, 256}, PictureCase{"drive1", 16, 16, 256},
                      PictureCase{"dirve2", 16, 16, 256}, PictureCase{"drivedsc", 16, 16, 256},
                      PictureCase{"35floppy", 16, 16, 256}, PictureCase{"default", 16, 16, 256},
                      PictureCase{"ico", 16, 16, 16}, PictureCase{"exe", 16, 16, 256},
                      PictureCase{"cur", 16, 16, 16}, PictureCase{"ani", 16, 16, 256},
                      PictureCase{"lnk", 16, 16, 16}),
    [](const auto& info) {
        // GoogleTest takes letters, digits and underscores in these names. A key that starts with
        // a digit gets a k in front, so 525floppy becomes k525floppy, and the other keys stay as
        // they are.
        std::string name = info.param.key;
        return name[0] >= '0' && name[0] <= '9' ? "k" + name : name;
    });

TEST_F(ResourcesTest, PicturesDifferFromEachOther) {
    QSet<QByteArray> seen;
    for (const QString& key : resources::PictureKeys()) {
        const QImage image = resources::Picture(key).toImage();
        // This constructor copies the pixel data, so the entries in seen outlive the image they
        // came from.
        const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()),
                               static_cast<qsizetype>(image.sizeInBytes()));
        EXPECT_FALSE(seen.contains(bytes)) << key.toStdString();
        seen.insert(bytes);
    }
}

TEST_F(ResourcesTest, UnknownKeysGiveNoPicture) {
    // Lookup is exact: case, a trailing space and near misses such as dirve1 beside the real keys
    // drive1 and dirve2 must all give a null pixmap.
    for (const char* key : {"", "Drive1", "DEFAULT", "dirve1", "drive", "vespra", "drive1 "}) {
        EXPECT_TRUE(resources::Picture(QString::fromLatin1(key)).isNull()) << key;
    }
}

TEST_F(ResourcesTest, ProgramIconIs32SquareIn256Colours) {
    const QPixmap icon = resources::ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(32, 32));
    const PixelStats stats = Inspect(icon);
    EXPECT_GT(stats.transparent, 0);
    // More than 512 of the 1024 pixels have to be opaque.
    EXPECT_GT(stats.opaque, 32 * 32 / 2);
    EXPECT_LE(stats.opaqueColours.size(), 256);
    EXPECT_FALSE(stats.opaqueColours.contains(qRgb(192, 192, 192)));
}

TEST_F(ResourcesTest, InitCanBeCalledAgain) {
    // SetUp has already called Init once, so these are the second and third calls.
    resources::Init();
    resources::Init();
    EXPECT_FALSE(resources::Picture("drive1").isNull());
}

} // namespace

// On a dark theme's background the pictures' dark outlines would vanish: there each outline
// pixel has something light beside it, as the composed picture shows it. On a light
// background the pictures stay exactly as drawn.
TEST_F(ResourcesTest, PicturesKeepTheirOutlinesReadableOnADarkBackground) {
    const QColor dark(35, 35, 35);
    for (const QString& key : resources::PictureKeys()) {
        SCOPED_TRACE(key.toStdString());
        const QImage drawn =
            resources::Picture(key).toImage().convertToFormat(QImage::Format_ARGB32);
        // Both sides are brought to the same format, so the comparison is about pixels and not
        // about how they are stored.
        EXPECT_EQ(resources::PictureOn(key, QColor(255, 255, 255))
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32),
                  drawn);
        QImage shown(drawn.size(), QImage::Format_ARGB32);
        shown.fill(dark);
        {
            // The inner block ends the painter before shown is read below.
            QPainter painter(&shown);
            painter.drawPixmap(0, 0, resources::PictureOn(key, dark));
        }
        // Positions outside the picture count as not transparent. A dark pixel at the border is
        // therefore an edge only if a neighbour inside the picture is transparent.
        const auto transparentAt = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < drawn.width() && y < drawn.height() &&
                   qAlpha(drawn.pixel(x, y)) == 0;
        };
        int outline = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb p = drawn.pixel(x, y);
                bool edge = false;
                // The scan takes in the pixel itself, but a transparent one is dropped by the
                // alpha test below.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        edge = edge || transparentAt(x + dx, y + dy);
                // A dark pixel on the picture's edge: its outline.
                if (qAlpha(p) == 0 || QColor(p).lightness() >= 80 || !edge)
                    continue;
                ++outline;
                // The search runs over the composed image and includes the pixel itself, so a
                // lightened outline passes as well as a light pixel beside it.
                int lightest = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (shown.rect().contains(x + dx, y + dy))
                            lightest =
                                std::max(lightest, QColor(shown.pixel(x + dx, y + dy)).lightness());
                // The background has lightness 35, so the lightest of these pixels needs at least
                // 155.
                EXPECT_GE(lightest - dark.lightness(), 120) << "at " << x << "," << y;
            }
        }
        // Without this, a picture in which no outline pixel was found would pass with nothing
        // checked.
        EXPECT_GT(outline, 0);
    }
}
