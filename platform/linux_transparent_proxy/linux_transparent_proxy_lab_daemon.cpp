// A proxy daemon for the root-only test to end in every way a daemon ends:
// the real framework in the network namespace it was started in, with a
// provider that declines every flow, so the framework carries them all.
// Prints "ready" once diverting, then the framework's log lines; SIGTERM
// stops it as the real daemon stops; any other signal ends it where it
// stands.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <future>
#include <memory>

#include "platform/transparent_proxy/app_proxy_provider.hpp"

namespace {

namespace transparent_proxy = brackenfold::platform::transparent_proxy;

class DecliningProvider final : public transparent_proxy::TransparentProxyProvider {
public:
    void startProxy(transparent_proxy::ErrorCompletion completion) override { completion(std::nullopt); }
    void stopProxy(transparent_proxy::StopReason, std::function<void()> completion) override { completion(); }
    bool handleNewFlow(const std::shared_ptr<transparent_proxy::AppProxyFlow>&) override { return false; }
};

// Its lines go to standard output, after "ready", where the test reads them.
class StandardOutputSink final : public brackenfold::platform::log::Sink {
public:
    void write(const brackenfold::platform::log::Record& record) override {
        std::printf("%s\n", record.message.c_str());
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // A quit or an abort ends it at once, with no core to write.
    const rlimit noCore{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &noCore);
    // "--open-files N": a descriptor limit small enough for a test to reach.
    if (argc == 3 && std::string_view(argv[1]) == "--open-files") {
        const auto files = static_cast<rlim_t>(std::strtoul(argv[2], nullptr, 10));
        const rlimit limit{files, files};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
    }
    // Blocked before any thread starts, so only the wait below takes it.
    sigset_t stopSignal;
    sigemptyset(&stopSignal);
    sigaddset(&stopSignal, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignal, nullptr);

    const brackenfold::platform::log::Logger log(std::make_shared<StandardOutputSink>(), "lab", "framework");
    const auto framework = transparent_proxy::makeSystemTransparentProxy(log);
    framework->install([](transparent_proxy::TransparentProxyFramework&) { return std::make_shared<DecliningProvider>(); });
    std::promise<std::optional<transparent_proxy::ProxyError>> started;
    framework->start([&](std::optional<transparent_proxy::ProxyError> error) { started.set_value(error); });
    if (const auto error = started.get_future().get()) {
        std::fprintf(stderr, "%s\n", error->localizedDescription.c_str());
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    // A first line while descriptors are to spare: the undefined-behaviour
    // checker of a test build reads memory through a pipe on a type's first
    // virtual call, which a process out of descriptors cannot have.
    log.notice("diverting");
    int signal = 0;
    sigwait(&stopSignal, &signal);
    std::promise<void> stopped;
    framework->stop(transparent_proxy::StopReason::userInitiated, [&] { stopped.set_value(); });
    stopped.get_future().wait();
    return 0;
}
