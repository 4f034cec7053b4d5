/*
 * Builds an AVI file in memory and can save it to disk. MakeClip checks its options, draws frame
 * after frame as palette indices, encodes them as run-length or plain rows, and hands the bodies
 * to BuildAvi, which wraps them in nested RIFF chunks with headers and an optional index. Pictures
 * are drawn top row first and both encoders turn them bottom-up, which matches the positive height
 * MakeClip stores. The colour enum ties drawing and palette together, since its values are the
 * pixel bytes.
 */
#include "tools/ClipWriter.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace clipwriter {

namespace {

// Little-endian byte buffer with a stack of open chunks. Begin() and End() must pair up like
// brackets: End() closes the chunk opened last, and calling it with none open is undefined.
class Writer {
public:
    void U8(std::uint8_t v) { m_bytes.push_back(v); }
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void FourCC(const char* s) {
        for (int i = 0; i < 4; ++i)
            U8(static_cast<std::uint8_t>(s[i]));
    }
    void Bytes(const std::vector<std::uint8_t>& b) {
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
    }
    // Starts a chunk (or a LIST/RIFF with its type); End() writes its size and pad byte.
    void Begin(const char* id, const char* listType = nullptr) {
        FourCC(id);
        // Remembers where the size field sits, because the size is unknown until the body is
        // written. The zero is a placeholder that End() overwrites.
        m_open.push_back(m_bytes.size());
        U32(0);
        if (listType)
            FourCC(listType);
    }
    void End() {
        const std::size_t at = m_open.back();
        m_open.pop_back();
        // Counts what follows the size field, so a list type is included but the id and the size
        // field are not. The pad byte comes after this and stays out of the chunk's own size, yet
        // an enclosing chunk counts it because it closes later. A 7-byte body stores size 7 and
        // takes 8 + 7 + 1 = 16 bytes.
        const auto size = static_cast<std::uint32_t>(m_bytes.size() - at - 4);
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<std::uint8_t>(size >> (8 * i));
        if (size & 1)
            U8(0);
    }
    std::size_t Size() const { return m_bytes.size(); }
    // Moves the buffer out, so this has to be the last use of the writer.
    std::vector<std::uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::size_t> m_open;
};

constexpr std::uint32_t kAudioRate = 11025;

// One byte per sample, rounded down: 100000 microseconds give 11025 * 0.1 = 1102.5, hence 1102
// bytes. The product is taken in 64 bits because 32 would overflow for frames longer than about
// 0.39 seconds.
std::uint32_t AudioBytesPerFrame(const RawClip& clip) {
    return static_cast<std::uint32_t>(std::uint64_t{kAudioRate} * clip.microSecondsPerFrame /
                                      1000000);
}

// The order sets the palette index of each colour, and kColours, being last, is their count. A new
// colour goes before kColours and needs an entry in ClipPalette().
enum Colour : std::uint8_t {
    kBackground,
    kPaper,
    kOutline,
    kLine,
    kLens,
    kLineBig,
    kRim,
    kHandle,
    kShadow,
    kGlint,
    kColours
};

} // namespace

std::vector<std::uint8_t> BuildAvi(const RawClip& clip) {
    // The stream and main headers take the row count without its sign. Only the bitmap header in
    // strf keeps the signed height, where negative means top row first.
    const int rows = clip.height < 0 ? -clip.height : clip.height;
    std::uint32_t biggest = 0;
    for (const auto& f : clip.frames)
        biggest = std::max(biggest, static_cast<std::uint32_t>(f.size()));
    const auto frameCount = static_cast<std::uint32_t>(clip.frames.size());
    const std::uint32_t streams = clip.sound ? 2 : 1;

    Writer w;
    w.Begin("RIFF", "AVI ");
    w.Begin("LIST", "hdrl");
    w.Begin("avih");
    w.U32(clip.microSecondsPerFrame);
    // Peak bytes per second, from the largest frame: 3200 bytes every 100000 microseconds gives
    // 32000. A frame time of zero writes 0 instead of dividing by it.
    w.U32(clip.microSecondsPerFrame ? static_cast<std::uint32_t>(std::uint64_t{biggest} * 1000000 /
                                                                 clip.microSecondsPerFrame)
                                    : 0);
    w.U32(0);                     // padding granularity
    w.U32(clip.index ? 0x10 : 0); // has an index
    w.U32(frameCount);
    w.U32(0); // initial frames
    w.U32(streams);
    w.U32(biggest);
    w.U32(static_cast<std::uint32_t>(clip.width));
    w.U32(static_cast<std::uint32_t>(rows));
    for (int i = 0; i < 4; ++i)
        w.U32(0);
    w.End();

    w.Begin("LIST", "strl");
    w.Begin("strh");
    w.FourCC("vids");
    w.FourCC(clip.compression == kBiRle8 ? "mrle" : "DIB ");
    w.U32(0);                         // flags
    w.U16(0);                         // priority
    w.U16(0);                         // language
    w.U32(0);                         // initial frames
    // With a rate of 1000000 the scale is simply the frame time in microseconds: 100000 / 1000000
    // is 0.1 seconds per frame.
    w.U32(clip.microSecondsPerFrame); // scale / rate = seconds per frame
    w.U32(1000000);
    w.U32(0); // start
    w.U32(frameCount);
    w.U32(biggest);
    w.U32(0xFFFFFFFFu); // quality: default
    w.U32(0);           // sample size: varies
    w.U16(0);
    w.U16(0);
    w.U16(static_cast<std::uint16_t>(clip.width));
    w.U16(static_cast<std::uint16_t>(rows));
    w.End();
    w.Begin("strf");
    w.U32(40);
    w.U32(static_cast<std::uint32_t>(clip.width));
    w.U32(static_cast<std::uint32_t>(clip.height));
    w.U16(1);
    w.U16(clip.bitCount);
    w.U32(clip.compression);
    w.U32(biggest);
    w.U32(2835); // 72 dpi in pixels per metre
    w.U32(2835);
    // The colour count must equal the number of palette entries written below, since a reader uses
    // it to find where the table ends. Deeper formats have no table and write 0.
    const auto colours = static_cast<std::uint32_t>(clip.bitCount == 8 ? clip.palette.size() : 0);
    w.U32(colours);
    w.U32(colours);
    if (clip.bitCount == 8) {
        // Entries are stored blue, green, red, zero, so 0x20305A becomes the bytes 5A 30 20 00.
        for (std::uint32_t rgb : clip.palette) {
            w.U8(static_cast<std::uint8_t>(rgb));
            w.U8(static_cast<std::uint8_t>(rgb >> 8));
            w.U8(static_cast<std::uint8_t>(rgb >> 16));
            w.U8(0);
        }
    }
    w.End();
    w.End(); // strl

    if (clip.sound) {
        w.Begin("LIST", "strl");
        w.Begin("strh");
        w.FourCC("auds");
        w.U32(0);
        w.U32(0);
        w.U16(0);
        w.U16(0);
        w.U32(0);
        w.U32(1); // scale
        w.U32(kAudioRate);
        w.U32(0);
        // Stream length in samples, which equals bytes for 8-bit mono. It uses the same rounded
        // per-frame figure as the silence chunks below, so header and data agree.
        w.U32(AudioBytesPerFrame(clip) * frameCount);
        w.U32(AudioBytesPerFrame(clip));
        w.U32(0xFFFFFFFFu);
        w.U32(1);
        w.U16(0);
        w.U16(0);
        w.U16(0);
        w.U16(0);
        w.End();
        w.Begin("strf"); // PCM, mono, 8-bit
        w.U16(1);
        w.U16(1);
        w.U32(kAudioRate);
        w.U32(kAudioRate);
        w.U16(1);
        w.U16(8);
        w.U16(0);
        w.End();
        w.End();
    }
    if (clip.junk) {
        w.Begin("JUNK");
        w.Bytes(std::vector<std::uint8_t>(7, 0));
        w.End();
    }
    w.End(); // hdrl

    struct Entry {
        const char* id;
        std::uint32_t offset;
        std::uint32_t size;
    };
    std::vector<Entry> entries;
    // The two digits are the stream number: 00 is the video stream, whose header comes first, and
    // 01 the audio. The suffix db marks uncompressed frames and dc compressed ones.
    const char* frameId = clip.compression == kBiRgb ? "00db" : "00dc";
    w.Begin("LIST", "movi");
    const std::size_t moviStart = w.Size() - 4; // the 'movi' type, as index offsets count
    for (const auto& frame : clip.frames) {
        if (clip.junk) {
            w.Begin("JUNK");
            w.Bytes(std::vector<std::uint8_t>(3, 0));
            w.End();
        }
        if (clip.recordLists)
            w.Begin("LIST", "rec ");
        // Recorded before Begin() so that the offset points at the chunk's id. With neither junk
        // nor record lists the first frame gets offset 4, just past the 'movi' type; a 12-byte
        // JUNK chunk or a 12-byte 'rec ' list header moves it to 16, both together to 28. The size
        // leaves out the chunk header and pad byte.
        entries.push_back({frameId, static_cast<std::uint32_t>(w.Size() - moviStart),
                           static_cast<std::uint32_t>(frame.size())});
        w.Begin(frameId);
        w.Bytes(frame);
        w.End();
        if (clip.recordLists)
            w.End();
        if (clip.sound) {
            // Unsigned 8-bit PCM has its zero level at 0x80; zero bytes would be the lowest level,
            // not silence. The chunk lands after any 'rec ' list has closed, so it sits directly
            // in 'movi'.
            const std::vector<std::uint8_t> silence(AudioBytesPerFrame(clip), 0x80);
            entries.push_back({"01wb", static_cast<std::uint32_t>(w.Size() - moviStart),
                               static_cast<std::uint32_t>(silence.size())});
            w.Begin("01wb");
            w.Bytes(silence);
            w.End();
        }
    }
    w.End(); // movi

    if (clip.index) {
        w.Begin("idx1");
        for (const Entry& e : entries) {
            w.FourCC(e.id);
            w.U32(0x10); // key frame
            w.U32(e.offset);
            w.U32(e.size);
        }
        w.End();
    }
    w.End(); // RIFF
    return w.Take();
}

// Values are 0xRRGGBB. Paper and glint are both white but keep separate indices, because DrawFrame
// tints paper under the glass and must be able to draw a white glint there.
std::vector<std::uint32_t> ClipPalette() {
    std::vector<std::uint32_t> palette(kColours);
    palette[kBackground] = 0xEFEFEF;
    palette[kPaper] = 0xFFFFFF;
    palette[kOutline] = 0x404040;
    palette[kLine] = 0x9A9A9A;
    palette[kLens] = 0xD8EEFA;
    palette[kLineBig] = 0x20305A;
    palette[kRim] = 0x2A4A7A;
    palette[kHandle] = 0x6B4A2A;
    palette[kShadow] = 0xB0B0B0;
    palette[kGlint] = 0xFFFFFF;
    return palette;
}

namespace {

// The page: a sheet with a folded corner and lines of "text" of varying length.
std::uint8_t PageAt(int x, int y, int width, int height) {
    const int left = 4;
    const int top = 3;
    // Two thirds of the width, but at least 10 pixels beyond the left edge in narrow pictures. An
    // 80 by 40 picture has its sheet at columns 4 to 53 and rows 3 to 36.
    const int right = std::max(left + 10, width * 2 / 3);
    const int bottom = height - 4;
    const int fold = 6;
    // The shadow is one pixel right of and below the sheet, so it has to be tested before
    // everything outside the sheet is returned as background.
    if (x == right + 1 && y > top && y <= bottom + 1)
        return kShadow;
    if (y == bottom + 1 && x > left && x <= right + 1)
        return kShadow;
    if (x < left || x > right || y < top || y > bottom)
        return kBackground;
    // Folded top-right corner.
    const int dx = x - (right - fold);
    const int dy = y - top;
    // Handled before the border test, which would otherwise draw the top and right edges through
    // the cut-off corner. Pixels beyond the diagonal dx == dy + 1 are cut away; the diagonal, the
    // left column and the bottom row of the flap are outlined, and its inside is shaded.
    if (dx > 0 && dy < fold) {
        if (dx > dy + 1)
            return kBackground;
        if (dx == dy + 1 || dy == fold - 1 || dx == 1)
            return kOutline;
        return kShadow;
    }
    if (x == left || x == right || y == top || y == bottom)
        return kOutline;
    // Text lines every third row, each of its own length, with gaps between "words".
    const int line = (y - top - 4);
    if (line >= 0 && line % 3 == 0 && y < bottom - 2) {
        const int n = line / 3;
        const int end = right - 3 - (n * 7) % 11;
        const int start = left + 3;
        if (x >= start && x <= end && ((x - start + n * 3) % 9) != 8)
            return kLine;
    }
    return kPaper;
}

} // namespace

std::vector<std::uint8_t> DrawFrame(int i, int n, int width, int height) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height);
    const double pi = 3.14159265358979323846;
    // Stays below 1 for i < n. Frame n would equal frame 0, so the last frame leads back to the
    // first without a repeat.
    const double t = n > 0 ? double(i) / n : 0.0;
    // There and back again across the page, slightly up and down: a seamless loop.
    const double span = std::max(8.0, width * 2.0 / 3.0 - 16.0);
    // The cosine eases the lens from column 12 to 12 + span and back. At 80 pixels wide the span
    // is 37.3, so frame 6 of 12 is at the right end, near column 49.3. The sine below runs twice
    // per loop.
    const double cx = 12.0 + span * (0.5 - 0.5 * std::cos(2 * pi * t));
    const double cy = height * 0.45 + height * 0.12 * std::sin(4 * pi * t);
    const double radius = std::max(4.0, height * 0.2);
    const double rim = 1.6;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            const double d = std::sqrt(dx * dx + dy * dy);
            std::uint8_t c = PageAt(x, y, width, height);
            if (d < radius - rim) {
                // Twice as large under the glass.
                const int sx = static_cast<int>(std::floor(cx + dx / 2));
                const int sy = static_cast<int>(std::floor(cy + dy / 2));
                const std::uint8_t under = PageAt(sx, sy, width, height);
                c = under == kLine         ? std::uint8_t{kLineBig}
                    : under == kBackground ? std::uint8_t{kLens}
                                           : under;
                if (c == kPaper)
                    c = kLens;
                // Drawn over the page colour chosen above. For a radius of 8 it is a short arc up
                // and left of the centre, between 3.6 and 5.2 pixels out.
                if (dx < -radius * 0.2 && dy < -radius * 0.2 && d > radius * 0.45 &&
                    d < radius * 0.65)
                    c = kGlint;
            } else if (d <= radius + 0.3) {
                c = kRim;
            } else {
                // The handle, down and to the right of the rim.
                const double along = (dx + dy) / std::sqrt(2.0);
                const double across = (dx - dy) / std::sqrt(2.0);
                if (along > radius && along < radius + radius * 1.1 && std::abs(across) < 1.6)
                    c = kHandle;
            }
            px[static_cast<std::size_t>(y) * width + x] = c;
        }
    }
    return px;
}

// Writes BI_RLE8 data: a non-zero count and a value form a run, while a zero byte introduces a
// literal block or an end marker. A row A A A A B C becomes 04 A, 01 B, 01 C, 00 00.
std::vector<std::uint8_t> EncodeRle8(const std::vector<std::uint8_t>& indices, int width,
                                     int height) {
    std::vector<std::uint8_t> out;
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        const std::uint8_t* row =
            indices.data() + static_cast<std::size_t>(height - 1 - fileRow) * width;
        int x = 0;
        while (x < width) {
            int run = 1;
            while (x + run < width && run < 255 && row[x + run] == row[x])
                ++run;
            // Runs shorter than three go to the literal branch. A run stops at 255, the most a
            // count byte holds, so 600 equal pixels become runs of 255, 255 and 90.
            if (run >= 3) {
                out.push_back(static_cast<std::uint8_t>(run));
                out.push_back(row[x]);
                x += run;
                continue;
            }
            // Literal pixels up to the next run of three.
            int literal = 0;
            // Takes at least one pixel, because three equal pixels at x would already have been
            // written as a run. That keeps the outer loop advancing.
            while (x + literal < width && literal < 255) {
                const int at = x + literal;
                if (at + 2 < width && row[at] == row[at + 1] && row[at] == row[at + 2])
                    break;
                ++literal;
            }
            // After a zero byte the counts 0, 1 and 2 mean end of line, end of bitmap and a
            // position jump, so one or two literals are written as runs of length 1.
            if (literal < 3) {
                for (int k = 0; k < literal; ++k) {
                    out.push_back(1);
                    out.push_back(row[x + k]);
                }
            } else {
                out.push_back(0);
                out.push_back(static_cast<std::uint8_t>(literal));
                out.insert(out.end(), row + x, row + x + literal);
                // Literal blocks must fill whole 16-bit words; the pad byte is not part of the
                // count.
                if (literal & 1)
                    out.push_back(0);
            }
            x += literal;
        }
        out.push_back(0);
        out.push_back(fileRow + 1 == height ? 1 : 0); // end of picture after the last row
    }
    return out;
}

std::vector<std::uint8_t> EncodeRgb(const std::vector<std::uint8_t>& indices,
                                    const std::vector<std::uint32_t>& palette, int width,
                                    int height, int depth) {
    // Rows are rounded up to 4 bytes: 5 pixels at 24 bits need 15 bytes and take 16. The buffer
    // starts zeroed, so the padding needs no separate write.
    const std::size_t stride = ((static_cast<std::size_t>(width) * depth + 31) / 32) * 4;
    std::vector<std::uint8_t> out(stride * height, 0);
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        const std::uint8_t* in =
            indices.data() + static_cast<std::size_t>(height - 1 - fileRow) * width;
        std::uint8_t* o = out.data() + stride * fileRow;
        for (int x = 0; x < width; ++x) {
            // An index beyond the palette turns black at 16 bits and above; the 8-bit case copies
            // the index unchanged.
            const std::uint32_t rgb = in[x] < palette.size() ? palette[in[x]] : 0;
            const std::uint8_t r = rgb >> 16, g = rgb >> 8, b = rgb;
            switch (depth) {
            case 8:
                o[x] = in[x];
                break;
            case 16: {
                // Five bits per channel with the top bit clear: 0x20305A gives 4, 6 and 11, packed
                // as 0x10CB and stored as CB 10.
                const std::uint16_t v =
                    static_cast<std::uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
                o[2 * x] = static_cast<std::uint8_t>(v);
                o[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                break;
            }
            case 24:
                o[3 * x] = b;
                o[3 * x + 1] = g;
                o[3 * x + 2] = r;
                break;
            // Writes four bytes per pixel while the stride follows depth, so depth must be 32
            // here. MakeClip rejects other values before encoding.
            default:
                o[4 * x] = b;
                o[4 * x + 1] = g;
                o[4 * x + 2] = r;
                o[4 * x + 3] = 0;
                break;
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> MakeClip(const ClipOptions& options) {
    if (options.depth != 8 && options.depth != 16 && options.depth != 24 && options.depth != 32)
        throw std::invalid_argument("depth must be 8, 16, 24 or 32");
    if (options.rle && options.depth != 8)
        throw std::invalid_argument("run-length frames are 8-bit only");
    if (options.frames < 1 || options.frames > 10000)
        throw std::invalid_argument("frames must be 1 to 10000");
    // Checked before drawing, which allocates width * height bytes. The upper limit also keeps
    // both sizes within the 16-bit fields of the stream header.
    if (options.width < 1 || options.height < 1 || options.width > 4096 || options.height > 4096)
        throw std::invalid_argument("size must be 1 to 4096 pixels");
    RawClip clip;
    clip.width = options.width;
    clip.height = options.height;
    clip.bitCount = static_cast<std::uint16_t>(options.depth);
    clip.compression = options.rle ? kBiRle8 : kBiRgb;
    clip.microSecondsPerFrame = options.microSecondsPerFrame;
    clip.sound = options.sound;
    // Needed at any depth to turn indices into colours, but stored in the clip only for 8-bit
    // frames.
    const std::vector<std::uint32_t> palette = ClipPalette();
    if (options.depth == 8)
        clip.palette = palette;
    for (int i = 0; i < options.frames; ++i) {
        const std::vector<std::uint8_t> picture =
            DrawFrame(i, options.frames, options.width, options.height);
        clip.frames.push_back(options.rle ? EncodeRle8(picture, options.width, options.height)
                                          : EncodeRgb(picture, palette, options.width,
                                                      options.height, options.depth));
    }
    return BuildAvi(clip);
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // The stream buffers its output, so an error such as a full disk may show only on flushing;
    // the result is taken after that.
    return static_cast<bool>(out.flush());
}

} // namespace clipwriter
