#include "toolkit/AviReader.h"
#include "tools/ClipWriter.h"

#include "QtTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

// Allocations of a thread are metered while it reads a clip: a size that the file claims must be
// refused before anything is allocated for it.
namespace {
struct Meter {
    bool on = false;
    std::size_t total = 0; // bytes
};
thread_local Meter t_meter;

void Count(std::size_t size) {
    if (t_meter.on)
        t_meter.total += size;
}
} // namespace

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reports every allocation to this hook; replacing operator new there would
// hide its checks that each block is freed the way it was allocated.
extern "C" void __sanitizer_malloc_hook(const volatile void*, std::size_t size) {
    Count(size);
}
#else
void* operator new(std::size_t size) {
    Count(size);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    Count(size);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
#endif

using namespace toolkit;
using clipwriter::RawClip;
using testsupport::TempFolder;

namespace {

std::uint32_t Opaque(std::uint32_t rgb) {
    return 0xFF000000u | rgb;
}

// What a pixel of the animation looks like after the depth's loss of precision.
std::uint32_t Expected(std::uint32_t rgb, int depth) {
    if (depth != 16)
        return Opaque(rgb);
    const auto five = [](std::uint32_t c) {
        const std::uint32_t v = c >> 3;
        return (v << 3) | (v >> 2);
    };
    return Opaque(five((rgb >> 16) & 0xFF) << 16 | five((rgb >> 8) & 0xFF) << 8 | five(rgb & 0xFF));
}

std::optional<AviClip> Read(const std::vector<std::uint8_t>& bytes) {
    return ReadAvi(bytes);
}

void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::size_t Find(const std::vector<std::uint8_t>& b, const char* fourcc) {
    for (std::size_t i = 0; i + 4 <= b.size(); ++i)
        if (std::memcmp(b.data() + i, fourcc, 4) == 0)
            return i;
    ADD_FAILURE() << "no " << fourcc;
    return 0;
}

RawClip Tiny(std::uint32_t compression, std::uint16_t bits, int width, int height) {
    RawClip clip;
    clip.width = width;
    clip.height = height;
    clip.bitCount = bits;
    clip.compression = compression;
    if (bits == 8)
        clip.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    return clip;
}

} // namespace

TEST(AviReader, ReadsTheGeneratedClipAtEveryDepth) {
    struct Case {
        int depth;
        bool rle;
    };
    const std::vector<std::uint32_t> palette = clipwriter::ClipPalette();
    for (const Case c :
         {Case{8, true}, Case{8, false}, Case{16, false}, Case{24, false}, Case{32, false}}) {
        clipwriter::ClipOptions options;
        options.depth = c.depth;
        options.rle = c.rle;
        const auto clip = Read(clipwriter::MakeClip(options));
        ASSERT_TRUE(clip) << c.depth << (c.rle ? " rle" : "");
        EXPECT_EQ(clip->width, 80);
        EXPECT_EQ(clip->height, 40);
        EXPECT_EQ(clip->microSecondsPerFrame, 100000u);
        ASSERT_EQ(clip->frames.size(), 12u);
        for (int i = 0; i < 12; ++i) {
            const std::vector<std::uint8_t> picture = clipwriter::DrawFrame(i, 12, 80, 40);
            const auto& frame = clip->frames[std::size_t(i)];
            ASSERT_EQ(frame.size(), picture.size());
            int wrong = 0;
            for (std::size_t p = 0; p < picture.size(); ++p)
                wrong += frame[p] != Expected(palette[picture[p]], c.depth);
            EXPECT_EQ(wrong, 0) << "frame " << i << " depth " << c.depth;
        }
        // The glass moves: neighbouring frames differ.
        EXPECT_NE(clip->frames[0], clip->frames[3]);
    }
}

TEST(AviReader, TopDownRowsAndPaddedStrides) {
    // 3 pixels of 24 bits: 9 bytes a row, padded to 12.
    RawClip clip = Tiny(clipwriter::kBiRgb, 24, 3, -2);
    clip.frames.push_back({0,   0,   255, 0, 255, 0, 255, 0, 0, 9, 9, 9, // top row: red green blue
                           255, 255, 255, 0, 0,   0, 1,   2, 3, 9, 9, 9});
    const auto read = Read(clipwriter::BuildAvi(clip));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->height, 2);
    const std::vector<std::uint32_t> expected = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                                 0xFFFFFFFF, 0xFF000000, 0xFF030201};
    EXPECT_EQ(read->frames.at(0), expected);

    // The same bottom-up.
    clip.height = 2;
    const auto flipped = Read(clipwriter::BuildAvi(clip));
    ASSERT_TRUE(flipped);
    const std::vector<std::uint32_t> expectedFlipped = {0xFFFFFFFF, 0xFF000000, 0xFF030201,
                                                        0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    EXPECT_EQ(flipped->frames.at(0), expectedFlipped);
}

TEST(AviReader, RunLengthDeltasDrawOverTheFrameBefore) {
    RawClip clip = Tiny(clipwriter::kBiRle8, 8, 4, 2);
    // Frame 1: bottom row red, top row green.
    clip.frames.push_back({4, 1, 0, 0, 4, 2, 0, 1});
    // Frame 2: skip 1 right, then a blue pixel, a literal run of 3 on the top row... via a
    // delta (right 1, up 0), one blue pixel, end of line, absolute run "3 0 1" padded.
    clip.frames.push_back({0, 2, 1, 0, 1, 3, 0, 0, 0, 3, 3, 0, 1, 0, 0, 1});
    // Frame 3: an empty chunk repeats frame 2.
    clip.frames.push_back({});
    // Frame 4: ends at once; everything stays.
    clip.frames.push_back({0, 1});
    const auto read = Read(clipwriter::BuildAvi(clip));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->frames.size(), 4u);
    const std::uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, K = 0xFF000000;
    EXPECT_EQ(read->frames[0], (std::vector<std::uint32_t>{G, G, G, G, R, R, R, R}));
    EXPECT_EQ(read->frames[1], (std::vector<std::uint32_t>{B, K, R, G, R, B, R, R}));
    EXPECT_EQ(read->frames[2], read->frames[1]);
    EXPECT_EQ(read->frames[3], read->frames[1]);
}

TEST(AviReader, RecordListsPaddingAndNoIndex) {
    RawClip clip = Tiny(clipwriter::kBiRgb, 8, 3, 1); // 3-byte rows, padded to 4
    clip.frames.push_back({1, 2, 3, 0});
    clip.frames.push_back({3, 2, 1, 0});
    for (const bool records : {false, true}) {
        for (const bool junk : {false, true}) {
            for (const bool index : {false, true}) {
                clip.recordLists = records;
                clip.junk = junk;
                clip.index = index;
                const auto read = Read(clipwriter::BuildAvi(clip));
                ASSERT_TRUE(read) << records << junk << index;
                ASSERT_EQ(read->frames.size(), 2u);
                EXPECT_EQ(read->frames[1],
                          (std::vector<std::uint32_t>{0xFF0000FF, 0xFF00FF00, 0xFFFF0000}));
            }
        }
    }
}

TEST(AviReader, RefusesClipsWithSoundOrAnotherCodec) {
    clipwriter::ClipOptions options;
    options.sound = true;
    EXPECT_FALSE(Read(clipwriter::MakeClip(options)));

    struct Case {
        const char* what;
        std::uint32_t compression;
        std::uint16_t bits;
    };
    const Case cases[] = {
        {"bit fields", 3, 16},        {"4-bit", 0, 4}, {"RLE4", 2, 4}, {"RLE8 at 24 bits", 1, 24},
        {"cinepak", 0x64697663u, 24}, {"1-bit", 0, 1},
    };
    for (const Case& c : cases) {
        RawClip clip = Tiny(c.compression, c.bits, 4, 2);
        clip.frames.push_back(std::vector<std::uint8_t>(64, 0));
        EXPECT_FALSE(Read(clipwriter::BuildAvi(clip))) << c.what;
    }
}

TEST(AviReader, RefusesDamagedHeaders) {
    const std::vector<std::uint8_t> good = clipwriter::MakeClip({});
    ASSERT_TRUE(Read(good));
    const std::size_t strf = Find(good, "strf") + 8;
    const std::size_t avih = Find(good, "avih") + 8;
    const std::size_t strh = Find(good, "strh") + 8;
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"not RIFF", 0, 0x46464952u + 1},
        {"not AVI", 8, 0x20495641u + 1},
        {"RIFF longer than the file", 4, static_cast<std::uint32_t>(good.size())},
        {"RIFF size huge", 4, 0xFFFFFFF0u},
        {"two streams claimed", avih + 24, 2},
        {"audio stream type", strh, 0x73647561u}, // 'auds'
        {"zero width", strf + 4, 0},
        {"negative width", strf + 4, 0xFFFFFFF0u},
        {"zero height", strf + 8, 0},
        {"RLE8 top-down", strf + 8, static_cast<std::uint32_t>(-40)},
        {"huge picture", strf + 4, 100000},
        {"two planes", strf + 12, 0x00080002u},
        {"palette larger than 256", strf + 32, 300},
        {"palette beyond the chunk", strf + 32, 200},
        {"header size beyond the chunk", strf, 4000},
        {"hdrl size beyond the RIFF", Find(good, "hdrl") - 4, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad = good;
        PutU32(bad, c.at, c.value);
        EXPECT_FALSE(Read(bad)) << c.what;
    }
}

TEST(AviReader, RefusesDamagedFrames) {
    // Run-length data that runs off its line, or off the picture.
    const std::vector<std::vector<std::uint8_t>> bad = {
        {5, 1},                   // 5 pixels on a 4-pixel row
        {0, 2, 5, 0, 1, 1},       // a delta past the right edge, then a pixel
        {0, 0, 0, 0, 0, 0, 4, 1}, // three row ends on a 2-row picture, then pixels
        {0, 5, 1, 1},             // a literal run longer than the data
        {0, 2, 1},                // a delta cut short
    };
    for (const auto& frame : bad) {
        RawClip clip = Tiny(clipwriter::kBiRle8, 8, 4, 2);
        clip.frames.push_back(frame);
        EXPECT_FALSE(Read(clipwriter::BuildAvi(clip))) << frame.size();
    }
    // An uncompressed frame shorter than its picture.
    RawClip shortFrame = Tiny(clipwriter::kBiRgb, 32, 4, 2);
    shortFrame.frames.push_back(std::vector<std::uint8_t>(31, 0));
    EXPECT_FALSE(Read(clipwriter::BuildAvi(shortFrame)));
    // No frames at all; an empty first frame has nothing to repeat.
    RawClip none = Tiny(clipwriter::kBiRgb, 32, 4, 2);
    EXPECT_FALSE(Read(clipwriter::BuildAvi(none)));
    none.frames.push_back({});
    EXPECT_FALSE(Read(clipwriter::BuildAvi(none)));
    // A palette change chunk is another stream's business: refused.
    std::vector<std::uint8_t> clip = clipwriter::MakeClip({});
    const std::size_t first = Find(clip, "00dc");
    std::memcpy(clip.data() + first, "00pc", 4);
    EXPECT_FALSE(Read(clip));
}

TEST(AviReader, EveryTruncationIsRefused) {
    clipwriter::ClipOptions options;
    options.frames = 3;
    RawClip raw;
    const std::vector<std::uint8_t> good = clipwriter::MakeClip(options);
    ASSERT_TRUE(Read(good));
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(ReadAvi(std::span(good).first(n))) << n;
    // Trailing bytes after the RIFF do no harm.
    std::vector<std::uint8_t> longer = good;
    longer.resize(good.size() + 100, 0xAB);
    EXPECT_TRUE(Read(longer));
}

TEST(AviReader, MemoryStaysBoundedWhateverTheHeaderClaims) {
    // 4096 x 4096 run-length frames of two bytes each: tiny file, huge pictures.
    RawClip clip = Tiny(clipwriter::kBiRle8, 8, 4096, 4096);
    for (int i = 0; i < 64; ++i)
        clip.frames.push_back({0, 1});
    EXPECT_FALSE(Read(clipwriter::BuildAvi(clip)));
    // Empty chunks repeat frames: also counted.
    RawClip repeats = Tiny(clipwriter::kBiRle8, 8, 1024, 1024);
    repeats.frames.push_back({0, 1});
    for (int i = 0; i < 100; ++i)
        repeats.frames.push_back({});
    EXPECT_FALSE(Read(clipwriter::BuildAvi(repeats)));
    // The avih's claims (frames, size, streams buffer) are not what memory follows.
    std::vector<std::uint8_t> good = clipwriter::MakeClip({});
    const std::size_t avih = Find(good, "avih") + 8;
    PutU32(good, avih + 16, 0xFFFFFFFFu); // total frames
    PutU32(good, avih + 28, 0xFFFFFFFFu); // suggested buffer
    PutU32(good, avih + 32, 0xFFFFFFFFu); // width
    PutU32(good, avih + 36, 0xFFFFFFFFu); // height
    const auto read = Read(good);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 80);
    EXPECT_EQ(read->frames.size(), 12u);
}

namespace {

// A clip of 7 by 5 pixels, two frames: a file of some hundred bytes.
RawClip Small(std::uint32_t compression, std::uint16_t bits) {
    RawClip clip = Tiny(compression, bits, 7, 5);
    clip.palette = clipwriter::ClipPalette();
    for (int i = 0; i < 2; ++i) {
        const std::vector<std::uint8_t> picture = clipwriter::DrawFrame(i, 2, 7, 5);
        clip.frames.push_back(compression == clipwriter::kBiRle8
                                  ? clipwriter::EncodeRle8(picture, 7, 5)
                                  : clipwriter::EncodeRgb(picture, clip.palette, 7, 5, bits));
    }
    return clip;
}

struct Metered {
    std::optional<AviClip> clip;
    std::size_t total; // bytes allocated while reading
};

Metered ReadMetered(const std::vector<std::uint8_t>& bytes) {
    t_meter = {true, 0};
    std::optional<AviClip> clip = ReadAvi(bytes);
    const Meter meter = t_meter;
    t_meter.on = false;
    return {std::move(clip), meter.total};
}

} // namespace

// Every size the reader follows, overwritten in a small clip with a huge value or one the file
// cannot hold: the clip is refused, and less than 2 MiB was allocated for it, never what the
// field claims (the reader used to take such a clip for 1,048,576 by 5 pixels, allocating 47 MB).
TEST(AviReader, RefusesEverySizeTheFileCannotHoldBeforeAllocatingIt) {
    RawClip rgb = Small(clipwriter::kBiRgb, 24);
    rgb.recordLists = true;
    const std::vector<std::uint8_t> rle8 = clipwriter::BuildAvi(Small(clipwriter::kBiRle8, 8));
    const std::vector<std::uint8_t> rgb24 = clipwriter::BuildAvi(rgb);
    ASSERT_LT(rle8.size(), 1000u);
    ASSERT_LT(rgb24.size(), 1000u);
    constexpr std::uint32_t kHuge = 0xFFFFFFF0u;
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>& clip;
        const char* field; // the field is at this FourCC's offset plus `at`
        std::ptrdiff_t at;
        std::uint32_t value;
    };
    const Case cases[] = {
        // Chunk and list sizes.
        {"RIFF size", rle8, "RIFF", 4, kHuge},
        {"hdrl size", rle8, "hdrl", -4, kHuge},
        {"avih size", rle8, "avih", 4, kHuge},
        {"strl size", rle8, "strl", -4, kHuge},
        {"strh size", rle8, "strh", 4, kHuge},
        {"strf size", rle8, "strf", 4, kHuge},
        {"movi size", rle8, "movi", -4, kHuge},
        {"movi one byte past the RIFF", rle8, "movi", -4,
         static_cast<std::uint32_t>(rle8.size() - Find(rle8, "movi") + 1)},
        {"frame size", rle8, "00dc", 4, kHuge},
        {"frame past the movie", rle8, "00dc", 4, static_cast<std::uint32_t>(rle8.size())},
        {"index size", rle8, "idx1", 4, kHuge},
        {"record list size", rgb24, "rec ", -4, kHuge},
        {"uncompressed frame size", rgb24, "00db", 4, kHuge},
        // Stream counts.
        {"streams", rle8, "avih", 8 + 24, kHuge},
        {"no stream", rle8, "avih", 8 + 24, 0},
        // The picture: width, height and depth.
        {"width", rle8, "strf", 8 + 4, kHuge},
        {"width 2^31", rle8, "strf", 8 + 4, 0x80000000u},
        {"height", rle8, "strf", 8 + 8, kHuge},
        {"height -2^31", rgb24, "strf", 8 + 8, 0x80000000u},
        {"width within the largest picture, beyond the file", rle8, "strf", 8 + 4, 1u << 20},
        {"height within the largest picture, beyond the file", rle8, "strf", 8 + 8, 1u << 20},
        {"width beyond the uncompressed frames", rgb24, "strf", 8 + 4, 4096},
        {"height beyond the uncompressed frames", rgb24, "strf", 8 + 8, 4096},
        // (the depth's 16 bits and the low half of the compression, which stays 0)
        {"depth beyond the uncompressed frames", rgb24, "strf", 8 + 14, 32},
        {"depth", rgb24, "strf", 8 + 14, 0xFFFF},
        // The header's own size and the palette.
        {"format header size", rle8, "strf", 8, kHuge},
        {"palette entries", rle8, "strf", 8 + 32, kHuge},
        {"palette entries beyond the chunk", rle8, "strf", 8 + 32, 255},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad = c.clip;
        PutU32(bad,
               static_cast<std::size_t>(static_cast<std::ptrdiff_t>(Find(bad, c.field)) + c.at),
               c.value);
        const Metered read = ReadMetered(bad);
        EXPECT_FALSE(read.clip) << c.what;
        EXPECT_LT(read.total, std::size_t{2} << 20) << c.what;
    }
}

// Sizes that nothing is allocated from, in the header and in the index: the clip reads as if
// they were right.
TEST(AviReader, IgnoresTheCountsAndTheIndexItDoesNotFollow) {
    const std::vector<std::uint8_t> good = clipwriter::BuildAvi(Small(clipwriter::kBiRle8, 8));
    const Metered expected = ReadMetered(good);
    ASSERT_TRUE(expected.clip);
    const std::size_t avih = Find(good, "avih") + 8;
    const std::size_t strh = Find(good, "strh") + 8;
    const std::size_t idx1 = Find(good, "idx1") + 8;
    const std::size_t fields[] = {
        avih + 16, avih + 28, avih + 32,      avih + 36, // frames, buffer, width, height
        strh + 32, strh + 36, strh + 44,                 // length, buffer, sample size
        idx1 + 8,  idx1 + 12, idx1 + 16 + 12,            // an entry's offset and size
    };
    for (const std::size_t at : fields) {
        std::vector<std::uint8_t> bytes = good;
        PutU32(bytes, at, 0xFFFFFFF0u);
        const Metered read = ReadMetered(bytes);
        ASSERT_TRUE(read.clip) << at;
        EXPECT_EQ(read.clip->frames, expected.clip->frames) << at;
        EXPECT_EQ(read.total, expected.total) << at;
    }
}

// The fuzz target starts from these: each must be a clip the reader takes, or fuzzing would begin
// at the RIFF header instead of inside the decoders.
TEST(AviReader, ReadsEveryFuzzSeed) {
    const QDir seeds(QStringLiteral(VESPRA_AVI_SEEDS));
    const QStringList names = seeds.entryList({QStringLiteral("*.avi")}, QDir::Files);
    EXPECT_GE(names.size(), 5);
    for (const QString& name : names) {
        const auto clip = ReadAviFile(QFile::encodeName(seeds.filePath(name)).toStdString());
        ASSERT_TRUE(clip) << name.toStdString();
        EXPECT_EQ(clip->width, 7) << name.toStdString();
        EXPECT_EQ(clip->height, 5) << name.toStdString();
        EXPECT_EQ(clip->frames.size(), 2u) << name.toStdString();
    }
}

TEST(AviReader, FrameRateFallsBackToTheStreamRate) {
    std::vector<std::uint8_t> clip = clipwriter::MakeClip({});
    PutU32(clip, Find(clip, "avih") + 8, 0);
    const std::size_t strh = Find(clip, "strh") + 8;
    PutU32(clip, strh + 20, 1);  // scale
    PutU32(clip, strh + 24, 25); // rate
    const auto read = Read(clip);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->microSecondsPerFrame, 40000u);
}

TEST(AviReader, RandomMutationsNeverCrash) {
    const std::vector<std::uint8_t> good = clipwriter::MakeClip({});
    std::mt19937 random(20240229);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> bytes = good;
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 5) {
            case 0:
                bytes[at] = static_cast<std::uint8_t>(random());
                break;
            case 1:
                bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            case 2:
                if (at + 4 <= bytes.size())
                    PutU32(bytes, at, static_cast<std::uint32_t>(random()));
                break;
            case 3:
                if (at + 4 <= bytes.size())
                    PutU32(bytes, at, 0xFFFFFFFFu - static_cast<std::uint32_t>(random() % 16));
                break;
            default:
                bytes.resize(at);
                break;
            }
            if (bytes.empty())
                break;
        }
        const auto clip = ReadAvi(bytes);
        if (clip) {
            ++accepted;
            ASSERT_GT(clip->width, 0);
            ASSERT_GT(clip->height, 0);
            ASSERT_FALSE(clip->frames.empty());
            for (const auto& frame : clip->frames)
                ASSERT_EQ(frame.size(), std::size_t(clip->width) * std::size_t(clip->height));
        }
    }
    // Many edits land in pixels or padding and still give a clip.
    EXPECT_GT(accepted, 0);
}

TEST(AviReader, FilesThatAreMissingOrNotFiles) {
    TempFolder temp;
    EXPECT_FALSE(ReadAviFile(temp.Bytes(QStringLiteral("missing.avi"))));
    EXPECT_FALSE(ReadAviFile(temp.Bytes(QString())));
    ASSERT_TRUE(clipwriter::WriteFile(temp.Bytes(QStringLiteral("empty.avi")), {}));
    EXPECT_FALSE(ReadAviFile(temp.Bytes(QStringLiteral("empty.avi"))));
    ASSERT_TRUE(
        clipwriter::WriteFile(temp.Bytes(QStringLiteral("ok.avi")), clipwriter::MakeClip({})));
    EXPECT_TRUE(ReadAviFile(temp.Bytes(QStringLiteral("ok.avi"))));
}

TEST(MakeClip, CommandLineWritesEachKindAndRefusesBadOptions) {
    TempFolder temp;
    struct Case {
        QStringList args;
        int exitCode;
        bool readable;
        std::size_t frames;
    };
    const Case cases[] = {
        {{}, 0, true, 12},
        {{"--depth", "8"}, 0, true, 12},
        {{"--depth", "8", "--rle", "--frames", "5"}, 0, true, 5},
        {{"--depth", "16"}, 0, true, 12},
        {{"--depth", "24", "--frames", "2"}, 0, true, 2},
        {{"--depth", "32"}, 0, true, 12},
        {{"--sound"}, 0, false, 0},
        {{"--depth", "24", "--rle"}, 2, false, 0},
        {{"--depth", "12"}, 2, false, 0},
        {{"--frames", "0"}, 2, false, 0},
        {{"--frames", "x"}, 2, false, 0},
        {{"--bogus"}, 2, false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString out = temp.Path(QStringLiteral("clip%1.avi").arg(n++));
        QProcess run;
        run.start(QStringLiteral(VESPRA_MAKECLIP), QStringList{out} + c.args);
        ASSERT_TRUE(run.waitForFinished(30000));
        EXPECT_EQ(run.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
        const auto clip = ReadAviFile(out.toStdString());
        EXPECT_EQ(bool(clip), c.readable) << c.args.join(' ').toStdString();
        if (clip) {
            EXPECT_EQ(clip->frames.size(), c.frames);
        }
    }
    QProcess none;
    none.start(QStringLiteral(VESPRA_MAKECLIP), {});
    ASSERT_TRUE(none.waitForFinished(30000));
    EXPECT_EQ(none.exitCode(), 2);
}
