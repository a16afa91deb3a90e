#include "namer/namer_run.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string_view>

#include "core/capture/capture_engine.hpp"
#include "core/capture/capture_loop.hpp"
#include "core/capture/pcap_source.hpp"

namespace brackenfold::namer {
namespace {

using nerit::capture::CaptureError;
using nerit::capture::PacketSource;

constexpr std::string_view banner = "brackenfold-namer · passive SNI naming daemon\n";

// What the signal handler reaches: the running source, and whether a stop
// was asked for. Both are lock-free, so the handler may touch them.
std::atomic<PacketSource*> runningSource{nullptr};
volatile std::sig_atomic_t stopRequested = 0;
static_assert(std::atomic<PacketSource*>::is_always_lock_free);

extern "C" void requestStop(int) {
    stopRequested = 1;
    if (PacketSource* source = runningSource.load()) source->stop();
}

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Termination signals stop the capture for as long as this object lives.
class StopOnSignals {
public:
    StopOnSignals() {
        stopRequested = 0;
        struct sigaction action {};
        action.sa_handler = requestStop;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, &previousTerm_);
        ::sigaction(SIGINT, &action, &previousInt_);
    }
    ~StopOnSignals() {
        runningSource.store(nullptr);
        ::sigaction(SIGTERM, &previousTerm_, nullptr);
        ::sigaction(SIGINT, &previousInt_, nullptr);
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    // A signal that came while the capture was being opened stops it at once.
    void watch(PacketSource& source) {
        runningSource.store(&source);
        if (stopRequested) source.stop();
    }
    bool stopped() const { return stopRequested != 0; }

private:
    struct sigaction previousTerm_ {};
    struct sigaction previousInt_ {};
};

// The helper never reads which process a flow belongs to, so nothing on
// its packet path asks procfs.
class NoProcessPaths final : public nerit::capture::ProcessPaths {
public:
    std::optional<std::string> executable_path(std::int32_t) override { return std::nullopt; }
};

}  // namespace

OpenedCapture openLiveCapture() {
    // Without socket owners: the helper reads only each flow's address and
    // server name, so no packet costs a socket lookup or a procfs scan.
    auto opened = nerit::capture::PcapSource::open_any_device(nullptr);
    if (auto* error = std::get_if<CaptureError>(&opened)) return std::move(*error);
    return std::unique_ptr<PacketSource>(std::move(std::get<std::unique_ptr<nerit::capture::PcapSource>>(opened)));
}

int runNamer(const NamerServices& services) {
    writeAll(services.errorFd, banner);
    NameTable table(services.clock, services.writer);
    StopOnSignals signals;

    OpenedCapture opened = services.openCapture();
    const CaptureError ended = [&] {
        if (auto* error = std::get_if<CaptureError>(&opened)) return std::move(*error);
        PacketSource& source = *std::get<std::unique_ptr<PacketSource>>(opened);
        signals.watch(source);
        nerit::capture::CaptureEngine engine([&](const nerit::flow::Flow& flow,
                                                 nerit::capture::CaptureEvent) { table.observe_flow(flow); },
                                             std::make_shared<NoProcessPaths>(), nerit::flow::system_clock(),
                                             services.clock);
        return nerit::capture::run_capture(source, engine, [&] { table.on_idle(); });
    }();
    // Whatever ended the capture, names learned since the last write are not lost.
    table.flush_pending();
    if (signals.stopped()) return 0;
    writeAll(services.errorFd, "capture ended: " + ended.text() + "\n");
    return 1;
}

}  // namespace brackenfold::namer
