#include "tests/soak/Memory.h"

#include "tests/soak/Settings.h"

#include <fstream>
#include <malloc.h>
#include <unistd.h>

#if TARVEX_SOAK_SANITIZED
// The sanitizer runtimes' count of heap bytes in use (GCC ships no header declaring it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace soak {

namespace {

constexpr const char* STATM_PATH = "/proc/self/statm";

std::size_t ResidentBytes() {
    std::ifstream statm(STATM_PATH);
    std::size_t totalPages = 0;
    std::size_t residentPages = 0;
    statm >> totalPages >> residentPages;
    return residentPages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

} // namespace

MemoryUse MeasureMemory() {
    MemoryUse use;
#if TARVEX_SOAK_SANITIZED
    use.heapBytes = __sanitizer_get_current_allocated_bytes();
#else
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    use.heapBytes = info.uordblks + info.hblkhd;
#endif
    use.residentBytes = ResidentBytes();
    return use;
}

} // namespace soak
