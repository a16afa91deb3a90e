// A proxy daemon for the root-only test to end in every way a daemon ends:
// the real framework in the network namespace it was started in, with a
// provider that declines every flow, so the framework carries them all.
// Prints "ready" once diverting, then the framework's log lines; SIGTERM
// stops it as the real daemon stops; any other signal ends it where it
// stands.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/linux_transparent_proxy/linux_transparent_proxy.hpp"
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
    // "--spare-descriptors N": once diverting, all but N free descriptors
    // are taken, as by work of the process's own that no flow accounts for.
    // "--for-seconds N": and given back N seconds later.
    // "--idle-seconds N": how long flows may stay quiet.
    std::optional<long> spare;
    std::optional<long> spentFor;
    brackenfold::platform::linux_transparent_proxy::FlowTimes times;
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string_view option(argv[index]);
        const long value = std::strtol(argv[index + 1], nullptr, 10);
        if (option == "--open-files") {
            const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
        } else if (option == "--spare-descriptors") {
            spare = value;
        } else if (option == "--for-seconds") {
            spentFor = value;
        } else if (option == "--idle-seconds") {
            times.tcpIdle = times.udpIdle = times.udpUnanswered = std::chrono::seconds(value);
        } else {
            return 2;
        }
    }
    // Blocked before any thread starts, so only the wait below takes it.
    sigset_t stopSignal;
    sigemptyset(&stopSignal);
    sigaddset(&stopSignal, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignal, nullptr);

    const brackenfold::platform::log::Logger log(std::make_shared<StandardOutputSink>(), "lab", "framework");
    const auto framework = brackenfold::platform::linux_transparent_proxy::LinuxTransparentProxy::create(log, 4, times);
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
    // Spent on a thread made while descriptors are to spare: the checker
    // also reads a new thread's type through a pipe.
    std::vector<int> taken;
    std::atomic<bool> spent{false};
    std::thread spending;
    if (spare) {
        spending = std::thread([&taken, &spent, spare = *spare, spentFor] {
            for (int descriptor; (descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
                taken.push_back(descriptor);
            }
            for (long given = 0; given < spare && !taken.empty(); ++given) {
                ::close(taken.back());
                taken.pop_back();
            }
            spent = true;
            if (!spentFor) return;
            std::this_thread::sleep_for(std::chrono::seconds(*spentFor));
            for (const int descriptor : taken) ::close(descriptor);
        });
        while (!spent) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        log.notice("spent");
    }
    int signal = 0;
    sigwait(&stopSignal, &signal);
    std::promise<void> stopped;
    framework->stop(transparent_proxy::StopReason::userInitiated, [&] { stopped.set_value(); });
    stopped.get_future().wait();
    if (spending.joinable()) spending.join();
    return 0;
}
