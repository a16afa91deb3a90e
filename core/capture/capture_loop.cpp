/*
 * Joins a packet source to the capture engine. One function pulls from the source until it yields
 * an error; the other opens the socket-diagnostics channel, hands it to the live device source,
 * builds the engine and runs that same loop on the calling thread.
 */
#include "core/capture/capture_loop.hpp"

#include "core/capture/pcap_source.hpp"
#include "core/capture/procfs.hpp"
#include "core/capture/sock_diag_owners.hpp"

namespace nerit::capture {

CaptureError run_capture(PacketSource& source, CaptureEngine& engine, const OnIdle& on_idle) {
    while (true) {
        auto next = source.next();
        // The only way out of the loop, so a requested stop or a savefile read to its end also
        // comes back as a CaptureError.
        if (auto* error = std::get_if<CaptureError>(&next)) return std::move(*error);
        if (auto* packet = std::get_if<packet::PktapPacket>(&next)) {
            // The packet's byte views last only until the next call of next(), so they must be
            // used within this turn.
            engine.process(*packet);
        } else if (on_idle) {
            on_idle();
        }
    }
}

CaptureError capture_loop(OnFlow on_flow) {
    auto owners = SockDiagOwners::open(system_monotonic_clock());
    if (auto* reason = std::get_if<std::string>(&owners)) {
        return CaptureError{CaptureError::Attribution{std::move(*reason)}};
    }
    auto source = PcapSource::open_any_device(std::move(std::get<std::unique_ptr<SockDiagOwners>>(owners)));
    if (auto* error = std::get_if<CaptureError>(&source)) return std::move(*error);
    CaptureEngine engine(std::move(on_flow), std::make_shared<ProcfsProcessPaths>(), flow::system_clock(),
                         system_monotonic_clock());
    return run_capture(*std::get<std::unique_ptr<PcapSource>>(source), engine);
}

}  // namespace nerit::capture
