/*
 * Trims the glibc heap once its free bytes reach the given threshold.
 */
#include "platform/memory/freed_heap.hpp"

#include <malloc.h>

namespace brackenfold::platform::memory {

void returnFreedHeap(std::size_t atLeast) {
    if (::mallinfo2().fordblks >= atLeast) (void)::malloc_trim(0);
}

}  // namespace brackenfold::platform::memory
