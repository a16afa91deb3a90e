#pragma once

// Memory a burst of flows leaves freed inside the heap. Flows are freed a
// few at a time, among allocations still in use, so the allocator keeps
// their pages: only the free space at the very end of the heap goes back to
// the system by itself. Without this a daemon that once took a flood keeps
// its size for good.

#include <cstddef>

namespace brackenfold::platform::memory {

// Freed heap above which it is given back: below it, whatever traffic
// comes next soon takes it again.
inline constexpr std::size_t freedHeapWorthReturning = std::size_t{4} << 20;

// Gives the system back the whole free pages of the heap when it holds at
// least `atLeast` bytes freed.
void returnFreedHeap(std::size_t atLeast = freedHeapWorthReturning);

}  // namespace brackenfold::platform::memory
