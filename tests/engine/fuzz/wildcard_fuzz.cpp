#include "WildcardReference.h"

#include <cstdint>
#include <cstdlib>

// Input: a pattern, a newline, a name. Any disagreement between the matcher and the reference,
// or a broken invariant, aborts so libFuzzer keeps the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!enginetest::CheckWildcardInput({reinterpret_cast<const char*>(data), size})) {
        std::abort();
    }
    return 0;
}
