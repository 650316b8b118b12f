#include "MemoryPolicy.h"

#include <malloc.h>

namespace kestrova::app {

void keepLargeBuffersMappedApart()
{
    // glibc's default threshold; any value set by hand turns its sliding off.
    constexpr int kThreshold = 128 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, kThreshold);
}

} // namespace kestrova::app
