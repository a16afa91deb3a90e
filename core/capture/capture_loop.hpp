#pragma once

#include <functional>

#include "core/capture/capture_engine.hpp"
#include "core/capture/capture_error.hpp"
#include "core/capture/packet_source.hpp"

namespace nerit::capture {

// Called on the capturing thread when a read found nothing within its
// timeout (250 ms on the live device).
using OnIdle = std::function<void()>;

// Feeds every packet of `source` to `engine` until the source ends capture.
CaptureError run_capture(PacketSource& source, CaptureEngine& engine, const OnIdle& on_idle = {});

// Captures every packet of this host on the Linux "any" device, attributing
// each to its process through socket diagnostics and procfs, and calls
// `on_flow` on the calling thread. Needs root: the device, and other users'
// descriptors in procfs, are closed to others. Returns only when capture ends.
CaptureError capture_loop(OnFlow on_flow);

}  // namespace nerit::capture
