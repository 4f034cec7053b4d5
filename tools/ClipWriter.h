#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes small silent AVI clips: the search animation (a magnifying glass sweeping over a page
// of text) and, for tests, clips put together from raw frame chunks.
namespace clipwriter {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;

// A clip from its parts, written as given (so that tests can also write odd ones).
struct RawClip {
    std::int32_t width = 80;
    std::int32_t height = 40; // negative: top row first (uncompressed only)
    std::uint16_t bitCount = 8;
    std::uint32_t compression = kBiRle8;
    std::vector<std::uint32_t> palette; // 0xRRGGBB, for 8-bit frames
    std::uint32_t microSecondsPerFrame = 100000;
    std::vector<std::vector<std::uint8_t>> frames; // the frame chunks' bodies
    bool sound = false;                            // adds a second, audio, stream
    bool index = true;                             // writes an idx1 index
    bool recordLists = false; // each frame inside a LIST 'rec ', as interleaving writers do
    bool junk = false;        // JUNK padding chunks in the header and among the frames
};

std::vector<std::uint8_t> BuildAvi(const RawClip& clip);

struct ClipOptions {
    int depth = 8;   // 8, 16, 24 or 32 bits per pixel
    bool rle = true; // RLE8; 8-bit only
    int frames = 12;
    bool sound = false;
    int width = 80;
    int height = 40;
    std::uint32_t microSecondsPerFrame = 100000;
};

// The search animation. Throws std::invalid_argument for options it cannot write.
std::vector<std::uint8_t> MakeClip(const ClipOptions& options);

// The colours of the animation and frame i of n as palette indices, top row first.
std::vector<std::uint32_t> ClipPalette();
std::vector<std::uint8_t> DrawFrame(int i, int n, int width, int height);

// Encodings of a picture of palette indices (top row first) as a frame chunk's body.
std::vector<std::uint8_t> EncodeRle8(const std::vector<std::uint8_t>& indices, int width,
                                     int height);
std::vector<std::uint8_t> EncodeRgb(const std::vector<std::uint8_t>& indices,
                                    const std::vector<std::uint32_t>& palette, int width,
                                    int height, int depth);

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace clipwriter
