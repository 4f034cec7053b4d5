// libFuzzer entry for the clip reader: any bytes, no crash, bounded memory.
#include "toolkit/AviReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto clip = toolkit::ReadAvi({data, size});
    if (clip) {
        for (const auto& frame : clip->frames)
            if (frame.size() != std::size_t(clip->width) * std::size_t(clip->height))
                __builtin_trap();
    }
    return 0;
}
