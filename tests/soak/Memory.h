#pragma once
// How much memory the process holds: its resident size and the heap bytes in use. Under a
// sanitizer the resident size also holds shadow memory and the allocator's quarantine, so
// there the heap figure (the sanitizer allocator's own count) is the one that tells a leak.

#include <cstddef>

namespace soak {

struct MemoryUse {
    std::size_t residentBytes = 0;
    std::size_t heapBytes = 0;
};

// Returns freed heap to the system first, so the resident size shows what is held.
MemoryUse MeasureMemory();

} // namespace soak
