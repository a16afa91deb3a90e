#pragma once

// One direction of a relayed TCP connection moved through a pipe with
// splice(2): the pages go from one socket to the other without a copy into
// user space, and the pipe holds at most its capacity per direction.

#include <cstddef>
#include <optional>
#include <system_error>

#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

enum class SpliceStep {
    moved,
    wouldBlock,
    // The source has read its end (only from takeFrom).
    ended,
    // The kernel will not splice this descriptor; nothing was moved.
    refused,
    failed,
};

struct SpliceOutcome {
    SpliceStep step;
    std::error_code error;
};

class KernelPipe {
public:
    // Nothing when the process has no descriptors left for a pipe.
    static std::optional<KernelPipe> make();

    // Both descriptors must be non-blocking sockets.
    SpliceOutcome takeFrom(int socket);
    SpliceOutcome giveTo(int socket);
    bool empty() const { return held_ == 0; }

private:
    KernelPipe(paths::UniqueFd readEnd, paths::UniqueFd writeEnd)
        : readEnd_(std::move(readEnd)), writeEnd_(std::move(writeEnd)) {}

    paths::UniqueFd readEnd_;
    paths::UniqueFd writeEnd_;
    std::size_t held_ = 0;
};

}  // namespace brackenfold::platform::linux_transparent_proxy
