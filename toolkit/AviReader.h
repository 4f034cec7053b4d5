#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Reads a silent AVI clip: RIFF, one video stream, uncompressed 8-, 16-, 24- or 32-bit frames or
// RLE8, 8-bit ones with their palette. Anything else (sound, another codec, a damaged file, or
// pictures larger than the file's size can account for) gives no clip. No Qt here, so that it
// can be fuzzed alone.
namespace toolkit {

struct AviClip {
    int width = 0;
    int height = 0;
    std::uint32_t microSecondsPerFrame = 0;
    // Each frame is width * height pixels, 0xAARRGGBB, top row first.
    std::vector<std::vector<std::uint32_t>> frames;
};

std::optional<AviClip> ReadAvi(std::span<const std::uint8_t> file);
std::optional<AviClip> ReadAviFile(const std::string& path);

} // namespace toolkit
