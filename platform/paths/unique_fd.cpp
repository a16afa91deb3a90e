#include "platform/paths/unique_fd.hpp"

#include <unistd.h>

namespace brackenfold::platform::paths {

bool UniqueFd::close() {
    if (fd_ < 0) return true;
    // Linux releases the descriptor even when close fails, so it is never retried.
    const bool closed = ::close(std::exchange(fd_, -1)) == 0;
    return closed;
}

}  // namespace brackenfold::platform::paths
