#include "common/heap.hpp"

#include <malloc.h>

namespace quarn_wm {

void keep_freed_heap() {
  // Up to 64 MiB of free heap top is kept; blocks below 16 MiB come from the
  // heap, where their pages are reused. Both only tune; failure changes nothing.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
}

}  // namespace quarn_wm
