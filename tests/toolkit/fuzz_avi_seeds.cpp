// Writes the seeds of the clip reader's fuzz target into a folder: small clips of each kind the
// reader decodes (uncompressed 8, 16, 24 and 32-bit, top row first or last, RLE8), so that
// fuzzing starts inside every decoder rather than at the RIFF header. The repository keeps them
// in tests/toolkit/fuzz/seeds; write them there again when the clip writer changes.
//   vespra_avi_fuzz_seeds DIR
#include "tools/ClipWriter.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Two frames of 7 by 5 pixels: an odd width, so rows carry padding at every depth but 32.
clipwriter::RawClip Clip(int depth, std::uint32_t compression) {
    constexpr int kWidth = 7;
    constexpr int kHeight = 5;
    clipwriter::RawClip clip;
    clip.width = kWidth;
    clip.height = kHeight;
    clip.bitCount = static_cast<std::uint16_t>(depth);
    clip.compression = compression;
    const auto palette = clipwriter::ClipPalette();
    if (depth == 8) {
        clip.palette = palette;
    }
    for (int i = 0; i < 2; ++i) {
        const auto picture = clipwriter::DrawFrame(i, 2, kWidth, kHeight);
        clip.frames.push_back(
            compression == clipwriter::kBiRle8
                ? clipwriter::EncodeRle8(picture, kWidth, kHeight)
                : clipwriter::EncodeRgb(picture, palette, kWidth, kHeight, depth));
    }
    return clip;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vespra_avi_fuzz_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    bool ok = true;
    const auto write = [&](const std::string& name, const clipwriter::RawClip& clip) {
        ok = clipwriter::WriteFile((dir / name).string(), clipwriter::BuildAvi(clip)) && ok;
    };
    for (const int depth : {8, 16, 24, 32}) {
        write("rgb" + std::to_string(depth) + ".avi", Clip(depth, clipwriter::kBiRgb));
    }
    write("rle8.avi", Clip(8, clipwriter::kBiRle8));
    clipwriter::RawClip topDown = Clip(24, clipwriter::kBiRgb);
    topDown.height = -topDown.height; // rows stay as written: only the order they are read in
    write("rgb24-top-down.avi", topDown);
    clipwriter::RawClip interleaved = Clip(16, clipwriter::kBiRgb);
    interleaved.recordLists = true;
    interleaved.junk = true;
    interleaved.index = false;
    write("rgb16-rec-junk.avi", interleaved);
    if (!ok) {
        std::fprintf(stderr, "vespra_avi_fuzz_seeds: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
