#include "filter/netfilter_run.hpp"

#include <malloc.h>

#include <ostream>
#include <string>
#include <utility>

#include "filter/filter_data_provider.hpp"
#include "platform/dispatch/asio_dispatcher.hpp"
#include "platform/linux_code_identity/linux_code_identity.hpp"
#include "platform/netfilter_filter/netfilter_framework.hpp"
#include "platform/netfilter_filter/preflight.hpp"
#include "platform/privileged/service_run.hpp"

namespace brackenfold::filter {

namespace content_filter = platform::content_filter;

std::shared_ptr<platform::netfilter_filter::NetfilterFramework> makeDaemonFramework(
    std::shared_ptr<platform::log::Sink> logSink, platform::netfilter_filter::NetfilterOptions options) {
    options.log = platform::log::Logger(std::move(logSink), FilterDataProvider::subsystem(), "netfilter");
    return platform::netfilter_filter::makeNetfilterFramework(std::move(options));
}

int runOnNetfilter(std::string_view programName, std::ostream& err) {
    // Before any thread: glibc gives every thread that allocates at once an
    // arena of its own, and a flood's flows, made and freed on several
    // threads, leave each arena fragmented and the memory never returned
    // (four floods took the daemon from 16 MB to 50 MB that stayed). One
    // arena keeps what a flood leaves behind small; the per-thread caches
    // spare the verdict path most trips to the arena's lock.
    (void)::mallopt(M_ARENA_MAX, daemonMallocArenas);
    if (const auto failure = platform::netfilter_filter::netfilterPreflight()) {
        err << programName << ": " << failure->message << '\n';
        return failure->exitStatus;
    }

    const sigset_t stopSignals = platform::privileged::blockStopSignals();

    const auto logSink = platform::log::systemSink(FilterDataProvider::subsystem());
    const auto dispatcher = std::make_shared<platform::dispatch::AsioDispatcher>(4);
    const auto& store = shared::SharedStore::system();
    auto& center = platform::notify::systemCenter();
    const auto codeIdentity = platform::linux_code_identity::makeLinuxCodeIdentity();

    const auto framework = makeDaemonFramework(logSink);
    framework->install([&](content_filter::FilterFramework& host) {
        return FilterDataProvider::create({
            .dispatcher = dispatcher,
            .clock = nerit::flow::system_clock(),
            .framework = host,
            .codeIdentity = *codeIdentity,
            .sharedStore = store,
            .center = center,
            .diag = shared::DiagnosticLog::extensionLog().shared_from_this(),
            .logSink = logSink,
            .version = shared::DiagnosticLog::bundleVersion(),
        });
    });

    return platform::privileged::runService(
        *dispatcher, stopSignals,
        {
            .start =
                [&](auto started) {
                    // The rules are in force and the queue is bound once it started.
                    framework->start([started](std::optional<content_filter::FilterError> error) {
                        started(error ? std::optional(error->localizedDescription) : std::nullopt);
                    });
                },
            .stop = [&](auto reason, auto stopped) { framework->stop(reason, std::move(stopped)); },
        },
        err, std::string(programName) + ": filtering could not start: ");
}

}  // namespace brackenfold::filter
