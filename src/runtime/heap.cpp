#include "runtime/heap.hpp"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace quorvane::runtime {

void keep_heap_between_answers() {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
  // Setting either threshold also turns off glibc's own raising of them.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  mallopt(M_TRIM_THRESHOLD, kKeptHeapTopBytes);
#endif
}

}  // namespace quorvane::runtime
