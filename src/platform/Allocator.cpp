#include "platform/Allocator.h"

// <cstddef> brings in the C library's feature macros, so that __GLIBC__ is known here.
#include <cstddef>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrion {

void TuneAllocatorForLargeReports() {
#if defined(__GLIBC__)
    // No block is mapped on its own: the mapping threshold cannot be raised above 32 MB
    // through mallopt, and a full report's blocks are larger.
    mallopt(M_MMAP_MAX, 0);
    // Free memory at the top of the heap is returned only beyond this; a full report's
    // open or save frees about 130 MB at once.
    constexpr int kTrimThreshold = 512 * 1024 * 1024;
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

}  // namespace kestrion
