// Makes the search animation: vespra_makeclip OUT.avi [--depth 8|16|24|32] [--rle]
// [--frames N] [--sound]. Without options: 8-bit run-length frames with their palette.
#include "tools/ClipWriter.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// Returns the exit code 2 so that callers can print the message and leave in one statement.
int Usage() {
    std::fprintf(stderr, "usage: vespra_makeclip OUT.avi [--depth 8|16|24|32] [--rle] [--frames N] "
                         "[--sound]\n");
    return 2;
}

// Accepts 0 to 1000000 and leaves value alone on failure. Comparing end with text rejects input
// without digits, such as an empty string, and the check for the terminator rejects "12x". Numbers
// too large for long come back clamped and fail the range check.
bool ParseInt(const char* text, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || end == text || v < 0 || v > 1000000)
        return false;
    value = static_cast<int>(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string out;
    clipwriter::ClipOptions options;
    bool depthGiven = false;
    bool rleGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // When the value is missing, the test fails and the argument falls through to the usage
        // message, as does a second file name.
        if (arg == "--depth" && i + 1 < argc) {
            if (!ParseInt(argv[++i], options.depth))
                return Usage();
            depthGiven = true;
        } else if (arg == "--frames" && i + 1 < argc) {
            if (!ParseInt(argv[++i], options.frames))
                return Usage();
        } else if (arg == "--rle") {
            rleGiven = true;
        } else if (arg == "--sound") {
            options.sound = true;
        } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
            out = arg;
        } else {
            return Usage();
        }
    }
    if (out.empty())
        return Usage();
    // A depth alone asks for plain frames of that depth; run-length frames are the default.
    options.rle = rleGiven || !depthGiven;
    try {
        // The clip is built before WriteFile opens the path, so rejected options, such as --rle
        // with --depth 24, leave an existing file untouched. They end with code 2, a failed write
        // with 1.
        if (!clipwriter::WriteFile(out, clipwriter::MakeClip(options))) {
            std::fprintf(stderr, "vespra_makeclip: cannot write %s\n", out.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vespra_makeclip: %s\n", e.what());
        return 2;
    }
    return 0;
}
