/*
 * Gives free heap memory back to the system once at least `atLeast` bytes lie unused.
 */
#include "platform/netfilter_filter/freed_heap.hpp"

#include <malloc.h>

namespace brackenfold::platform::netfilter_filter {

void returnFreedHeap(std::size_t atLeast) {
    if (::mallinfo2().fordblks >= atLeast) (void)::malloc_trim(0);
}

}  // namespace brackenfold::platform::netfilter_filter
