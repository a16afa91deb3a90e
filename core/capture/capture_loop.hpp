#pragma once

#include "core/capture/capture_engine.hpp"
#include "core/capture/capture_error.hpp"
#include "core/capture/packet_source.hpp"

namespace nerit::capture {

// Feeds every packet of `source` to `engine` until the source ends capture.
CaptureError run_capture(PacketSource& source, CaptureEngine& engine);

// Captures every packet of this host on the Linux "any" device, attributing
// each to its process through socket diagnostics and procfs, and calls
// `on_flow` on the calling thread. Needs root: the device, and other users'
// descriptors in procfs, are closed to others. Returns only when capture ends.
CaptureError capture_loop(OnFlow on_flow);

}  // namespace nerit::capture
