#include "engine/PathCollection.h"

#include "engine/fs/MemoryBudget.h"

#include <new>
#include <utility>

#include <sys/mman.h>

namespace {

// Smaller blocks come from the allocator: mapping costs a system call and a whole page.
constexpr std::size_t kMappedFrom = 64 * 1024;

} // namespace

PathCollection::Block::Block(std::size_t bytes) : capacity(bytes) {
    // A million paths are a search's largest part: they draw on the memory the program may use.
    platform::DrawMemory(bytes);
    if (bytes >= kMappedFrom) {
        void* memory =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::bad_alloc();
        }
        data = static_cast<char*>(memory);
        mapped = true;
    } else {
        data = new char[bytes];
    }
}

void PathCollection::DrawPlaces(std::size_t places) {
    platform::DrawMemory(places * sizeof(Entry));
}

PathCollection::Block::~Block() {
    Free();
}

void PathCollection::Block::Free() {
    if (mapped) {
        ::munmap(data, capacity);
    } else {
        delete[] data;
    }
    data = nullptr;
}

PathCollection::Block& PathCollection::Block::operator=(Block&& other) noexcept {
    if (this != &other) {
        Free();
        // The source is left empty and unmapped, so its destructor releases nothing. Assigning an
        // empty block is also how DiscardBefore frees one, and Item recognises it by the null
        // data.
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
        capacity = std::exchange(other.capacity, 0);
        mapped = std::exchange(other.mapped, false);
    }
    return *this;
}
