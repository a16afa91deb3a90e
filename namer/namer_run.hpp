#pragma once

// The naming helper as a process: its banner, one name table fed by the
// capture loop on the calling thread, and its ending. The capture ends by
// itself only on failure (a line "capture ended: " and the reason, status 1)
// or when a termination signal asks it to (silently, status 0); either way
// the names learned since the last write are written first.

#include <functional>
#include <memory>
#include <variant>

#include "core/capture/capture_error.hpp"
#include "core/capture/packet_source.hpp"
#include "namer/name_table.hpp"

namespace brackenfold::namer {

using OpenedCapture = std::variant<std::unique_ptr<nerit::capture::PacketSource>, nerit::capture::CaptureError>;

struct NamerServices {
    // Called once, after the banner.
    std::function<OpenedCapture()> openCapture;
    std::shared_ptr<const MonotonicClock> clock;
    NamesWriter writer;
    // Where the banner and the closing line go, unbuffered.
    int errorFd = 2;
};

// The whole run; gives the exit status. SIGTERM and SIGINT stop the capture
// while it runs; their earlier dispositions are restored before returning.
int runNamer(const NamerServices& services);

// The live capture on every interface of this host's network namespace.
OpenedCapture openLiveCapture();

}  // namespace brackenfold::namer
