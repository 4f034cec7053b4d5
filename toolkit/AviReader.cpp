#include "toolkit/AviReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

namespace toolkit {

namespace {

// Whatever a header claims, a clip never costs more than this to decode: no picture beyond
// kMaxFramePixels, no more than kMaxFrames frames, and decoded pixels of kFreePixels plus
// kPixelsPerByte for each byte of the file, kMaxTotalPixels at most. A run-length frame may be far
// smaller than its picture (255 pixels in two bytes, an end of picture, an empty chunk that repeats
// the frame before), but a clip that does so throughout is no animation: a file of a hundred bytes
// never costs more than 1.1 MiB of frames, whatever sizes it claims, and the search animation
// (80 by 40, 12 frames in 11 KB) is well within. Every size is checked against this before it
// is allocated.
constexpr std::int64_t kMaxFramePixels = 4096 * 4096;
constexpr std::int64_t kMaxTotalPixels = std::int64_t{1} << 24; // 64 MiB of decoded frames
constexpr std::int64_t kFreePixels = std::int64_t{1} << 18;     // 1 MiB, a 512 x 512 frame
constexpr std::int64_t kPixelsPerByte = 256;
constexpr std::size_t kMaxFrames = 1 << 16;
constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;
constexpr int kMaxDepth = 8; // LIST nesting

constexpr std::uint32_t FourCC(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

constexpr std::uint32_t kRIFF = FourCC("RIFF");
constexpr std::uint32_t kAVI = FourCC("AVI ");
constexpr std::uint32_t kLIST = FourCC("LIST");
constexpr std::uint32_t kHdrl = FourCC("hdrl");
constexpr std::uint32_t kAvih = FourCC("avih");
constexpr std::uint32_t kStrl = FourCC("strl");
constexpr std::uint32_t kStrh = FourCC("strh");
constexpr std::uint32_t kStrf = FourCC("strf");
constexpr std::uint32_t kMovi = FourCC("movi");
constexpr std::uint32_t kRec = FourCC("rec ");
constexpr std::uint32_t kVids = FourCC("vids");

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;

std::uint16_t U16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}
std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::int32_t I32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(U32(p));
}

using Span = std::span<const std::uint8_t>;

struct Chunk {
    std::uint32_t id = 0;
    Span body;
    std::uint32_t listType = 0; // for LIST and RIFF
};

// Walks the chunks of one level. A chunk that runs past its parent is damage; a missing pad
// byte at the very end is tolerated.
class ChunkReader {
public:
    explicit ChunkReader(Span span) : m_span(span) {}

    // false at the end; sets m_damaged when the rest cannot be a chunk.
    bool Next(Chunk& chunk) {
        if (m_damaged || m_pos >= m_span.size())
            return false;
        if (m_span.size() - m_pos < 8) {
            m_damaged = true;
            return false;
        }
        const std::uint8_t* head = m_span.data() + m_pos;
        chunk.id = U32(head);
        const std::uint32_t size = U32(head + 4);
        if (size > m_span.size() - m_pos - 8) {
            m_damaged = true;
            return false;
        }
        chunk.body = {head + 8, size};
        chunk.listType = 0;
        if (chunk.id == kLIST || chunk.id == kRIFF) {
            if (size < 4) {
                m_damaged = true;
                return false;
            }
            chunk.listType = U32(head + 8);
            chunk.body = {head + 12, size - 4};
        }
        m_pos += 8 + std::size_t{size} + (size & 1);
        return true;
    }

    bool Damaged() const { return m_damaged; }

private:
    Span m_span;
    std::size_t m_pos = 0;
    bool m_damaged = false;
};

struct Format {
    std::int32_t width = 0;
    std::int32_t height = 0; // rows, always positive
    bool topDown = false;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::array<std::uint32_t, 256> palette{};
};

struct Header {
    std::uint32_t microSecondsPerFrame = 0;
    std::uint32_t streams = 0;
    int streamLists = 0;
    bool haveFormat = false;
    std::uint32_t scale = 0;
    std::uint32_t rate = 0;
    Format format;
};

std::uint32_t Argb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 0xFF000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
}

bool ReadFormat(Span strf, Format& format) {
    if (strf.size() < 40)
        return false;
    const std::uint8_t* p = strf.data();
    const std::uint32_t biSize = U32(p);
    if (biSize < 40 || biSize > strf.size())
        return false;
    const std::int32_t width = I32(p + 4);
    const std::int32_t height = I32(p + 8);
    const std::uint16_t planes = U16(p + 12);
    format.bitCount = U16(p + 14);
    format.compression = U32(p + 16);
    const std::uint32_t clrUsed = U32(p + 32);
    if (planes != 1 || width <= 0 || height == 0 || height == INT32_MIN)
        return false;
    format.width = width;
    format.topDown = height < 0;
    format.height = height < 0 ? -height : height;
    if (std::int64_t{format.width} * format.height > kMaxFramePixels)
        return false;
    if (format.compression == kBiRgb) {
        const std::uint16_t b = format.bitCount;
        if (b != 8 && b != 16 && b != 24 && b != 32)
            return false;
    } else if (format.compression == kBiRle8) {
        if (format.bitCount != 8 || format.topDown)
            return false;
    } else {
        return false;
    }
    if (format.bitCount == 8) {
        const std::uint32_t colours = clrUsed == 0 ? 256 : clrUsed;
        if (colours > 256 || (strf.size() - biSize) / 4 < colours)
            return false;
        format.palette.fill(Argb(0, 0, 0));
        const std::uint8_t* q = p + biSize;
        for (std::uint32_t i = 0; i < colours; ++i, q += 4)
            format.palette[i] = Argb(q[2], q[1], q[0]);
    }
    return true;
}

bool ReadStreamList(Span strl, Header& header) {
    ChunkReader reader(strl);
    Chunk chunk;
    bool haveStrh = false;
    while (reader.Next(chunk)) {
        if (chunk.id == kStrh) {
            if (chunk.body.size() < 48)
                return false;
            // Only a video stream: sound (or text, or MIDI) means the clip is not ours to play.
            if (U32(chunk.body.data()) != kVids)
                return false;
            header.scale = U32(chunk.body.data() + 20);
            header.rate = U32(chunk.body.data() + 24);
            haveStrh = true;
        } else if (chunk.id == kStrf) {
            if (!haveStrh || !ReadFormat(chunk.body, header.format))
                return false;
            header.haveFormat = true;
        }
    }
    return !reader.Damaged() && haveStrh && header.haveFormat;
}

bool ReadHeaderList(Span hdrl, Header& header) {
    ChunkReader reader(hdrl);
    Chunk chunk;
    bool haveAvih = false;
    while (reader.Next(chunk)) {
        if (chunk.id == kAvih) {
            if (chunk.body.size() < 40)
                return false;
            header.microSecondsPerFrame = U32(chunk.body.data());
            header.streams = U32(chunk.body.data() + 24);
            haveAvih = true;
        } else if (chunk.id == kLIST && chunk.listType == kStrl) {
            if (++header.streamLists > 1)
                return false;
            if (!ReadStreamList(chunk.body, header))
                return false;
        }
    }
    return !reader.Damaged() && haveAvih && header.streams == 1 && header.streamLists == 1;
}

// The bytes of one uncompressed frame: rows padded to four bytes.
std::uint64_t RgbFrameBytes(const Format& format) {
    const std::uint64_t stride = (std::uint64_t(format.width) * format.bitCount + 31) / 32 * 4;
    return stride * std::uint64_t(format.height);
}

class Decoder {
public:
    // `budget`: the decoded pixels that all frames together may cost.
    Decoder(const Format& format, std::int64_t budget)
        : m_format(format), m_pixels(std::size_t(format.width) * std::size_t(format.height)),
          m_budget(budget) {}

    // One frame chunk; false when it is damaged or the decoded frames would grow past the bound.
    // Both are known before the frame is allocated.
    bool Frame(Span data, std::vector<std::vector<std::uint32_t>>& frames) {
        m_total += static_cast<std::int64_t>(m_pixels);
        if (m_total > m_budget || frames.size() >= kMaxFrames)
            return false;
        if (data.size() == 0) {
            // An empty chunk repeats the frame before it.
            if (frames.empty())
                return false;
            frames.push_back(frames.back());
            return true;
        }
        const bool rle = m_format.compression == kBiRle8;
        if (!rle && data.size() < RgbFrameBytes(m_format))
            return false;
        if (rle && m_indices.empty())
            m_indices.assign(m_pixels, 0);
        std::vector<std::uint32_t> frame(m_pixels);
        const bool ok = rle ? Rle8(data, frame) : Rgb(data, frame);
        if (!ok)
            return false;
        frames.push_back(std::move(frame));
        return true;
    }

private:
    // Row y counted from the top of the picture.
    std::size_t RowStart(std::int64_t fileRow) const {
        const std::int64_t top = m_format.topDown ? fileRow : m_format.height - 1 - fileRow;
        return static_cast<std::size_t>(top) * std::size_t(m_format.width);
    }

    bool Rgb(Span data, std::vector<std::uint32_t>& frame) {
        const int bits = m_format.bitCount;
        const std::size_t stride = ((std::size_t(m_format.width) * bits + 31) / 32) * 4;
        for (std::int64_t y = 0; y < m_format.height; ++y) {
            const std::uint8_t* row = data.data() + std::size_t(y) * stride;
            std::uint32_t* out = frame.data() + RowStart(y);
            for (std::int32_t x = 0; x < m_format.width; ++x) {
                switch (bits) {
                case 8:
                    out[x] = m_format.palette[row[x]];
                    break;
                case 16: {
                    const std::uint16_t v = U16(row + 2 * x);
                    const auto five = [](unsigned c) { return std::uint8_t((c << 3) | (c >> 2)); };
                    out[x] = Argb(five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31));
                    break;
                }
                case 24: {
                    const std::uint8_t* p = row + 3 * std::size_t(x);
                    out[x] = Argb(p[2], p[1], p[0]);
                    break;
                }
                default: {
                    const std::uint8_t* p = row + 4 * std::size_t(x);
                    out[x] = Argb(p[2], p[1], p[0]);
                    break;
                }
                }
            }
        }
        return true;
    }

    // Run-length frames are drawn over the one before: a delta or an early end of the picture
    // leaves the earlier pixels as they were.
    bool Rle8(Span data, std::vector<std::uint32_t>& frame) {
        const std::uint8_t* p = data.data();
        const std::uint8_t* const end = data.data() + data.size();
        std::int64_t x = 0;
        std::int64_t y = 0; // bottom row first
        const std::int64_t w = m_format.width;
        const std::int64_t h = m_format.height;
        const auto put = [&](std::uint8_t index) {
            if (x >= w || y >= h)
                return false;
            m_indices[std::size_t(y * w + x)] = index;
            ++x;
            return true;
        };
        bool done = false;
        while (!done && end - p >= 2) {
            const std::uint8_t count = p[0];
            const std::uint8_t value = p[1];
            p += 2;
            if (count > 0) {
                for (int i = 0; i < count; ++i)
                    if (!put(value))
                        return false;
                continue;
            }
            switch (value) {
            case 0: // end of line
                x = 0;
                ++y;
                break;
            case 1: // end of picture
                done = true;
                break;
            case 2: // move right and up
                if (end - p < 2)
                    return false;
                x += p[0];
                y += p[1];
                p += 2;
                if (x > w || y > h)
                    return false;
                break;
            default: { // literal run, padded to a 16-bit boundary
                const std::size_t n = value;
                const std::size_t padded = n + (n & 1);
                if (std::size_t(end - p) < n)
                    return false;
                for (std::size_t i = 0; i < n; ++i)
                    if (!put(p[i]))
                        return false;
                p += std::min(padded, std::size_t(end - p));
                break;
            }
            }
        }
        // Bottom-up file rows, top-down output rows.
        for (std::int64_t row = 0; row < h; ++row) {
            const std::uint8_t* in = m_indices.data() + std::size_t(row * w);
            std::uint32_t* out = frame.data() + std::size_t((h - 1 - row) * w);
            for (std::int64_t i = 0; i < w; ++i)
                out[i] = m_format.palette[in[i]];
        }
        return true;
    }

    const Format& m_format;
    std::size_t m_pixels;
    std::int64_t m_budget;
    std::vector<std::uint8_t> m_indices; // the run-length picture so far, bottom row first
    std::int64_t m_total = 0;
};

bool IsFrameChunk(std::uint32_t id) {
    // "00db" (uncompressed) or "00dc" (compressed) of stream 0.
    return id == FourCC("00db") || id == FourCC("00dc");
}

bool IsStreamChunk(std::uint32_t id) {
    const auto c0 = char(id & 0xFF);
    const auto c1 = char((id >> 8) & 0xFF);
    return c0 >= '0' && c0 <= '9' && c1 >= '0' && c1 <= '9';
}

bool ReadMovie(Span movi, Decoder& decoder, std::vector<std::vector<std::uint32_t>>& frames,
               int depth) {
    if (depth > kMaxDepth)
        return false;
    ChunkReader reader(movi);
    Chunk chunk;
    while (reader.Next(chunk)) {
        if (chunk.id == kLIST) {
            if (chunk.listType == kRec && !ReadMovie(chunk.body, decoder, frames, depth + 1))
                return false;
        } else if (IsFrameChunk(chunk.id)) {
            if (!decoder.Frame(chunk.body, frames))
                return false;
        } else if (IsStreamChunk(chunk.id)) {
            // Data of another stream, or a palette change: not a clip we can show right.
            return false;
        }
        // Anything else (JUNK, index chunks) is padding to us.
    }
    return !reader.Damaged();
}

} // namespace

std::optional<AviClip> ReadAvi(std::span<const std::uint8_t> file) {
    const std::uint8_t* data = file.data();
    const std::size_t size = file.size();
    if (size < 12)
        return std::nullopt;
    if (U32(data) != kRIFF || U32(data + 8) != kAVI)
        return std::nullopt;
    const std::uint32_t riffSize = U32(data + 4);
    // A RIFF that claims more than the file holds is a truncated file.
    if (riffSize < 4 || riffSize > size - 8)
        return std::nullopt;
    // What the RIFF holds; bytes after it buy nothing.
    const std::int64_t budget =
        std::min(kMaxTotalPixels, kFreePixels + kPixelsPerByte * std::int64_t{riffSize});
    ChunkReader reader({data + 12, std::size_t{riffSize} - 4});
    Chunk chunk;
    Header header;
    bool haveHeader = false;
    bool haveMovie = false;
    AviClip clip;
    while (reader.Next(chunk)) {
        if (chunk.id != kLIST)
            continue;
        if (chunk.listType == kHdrl) {
            if (haveHeader || !ReadHeaderList(chunk.body, header))
                return std::nullopt;
            haveHeader = true;
        } else if (chunk.listType == kMovi) {
            if (!haveHeader || haveMovie)
                return std::nullopt;
            // Not one picture fits the file's budget, or an uncompressed one in the movie.
            const Format& format = header.format;
            if (std::int64_t{format.width} * format.height > budget ||
                (format.compression == kBiRgb && RgbFrameBytes(format) > chunk.body.size()))
                return std::nullopt;
            Decoder decoder(format, budget);
            if (!ReadMovie(chunk.body, decoder, clip.frames, 0))
                return std::nullopt;
            haveMovie = true;
        }
    }
    if (reader.Damaged() || !haveHeader || !haveMovie || clip.frames.empty())
        return std::nullopt;
    clip.width = header.format.width;
    clip.height = header.format.height;
    clip.microSecondsPerFrame = header.microSecondsPerFrame;
    if (clip.microSecondsPerFrame == 0 && header.rate != 0) {
        const std::uint64_t us = std::uint64_t{header.scale} * 1000000u / header.rate;
        clip.microSecondsPerFrame =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(us, 10000000));
    }
    if (clip.microSecondsPerFrame == 0)
        clip.microSecondsPerFrame = 100000;
    return clip;
}

std::optional<AviClip> ReadAviFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    if (length < 0 || static_cast<std::uint64_t>(length) > kMaxFileBytes)
        return std::nullopt;
    in.seekg(0, std::ios::beg);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (length > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), length))
        return std::nullopt;
    return ReadAvi(bytes);
}

} // namespace toolkit
