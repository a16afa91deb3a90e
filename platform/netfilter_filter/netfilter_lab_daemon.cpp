// A daemon for the root-only test to kill: the netfilter framework in the
// network namespace it was started in, with a provider that pauses every
// flow and never resumes one. Prints "ready" once filtering, then waits to
// be killed.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

#include "platform/netfilter_filter/netfilter_framework.hpp"

namespace {

namespace content_filter = brackenfold::platform::content_filter;

class PausingProvider final : public content_filter::DataProvider {
public:
    explicit PausingProvider(content_filter::FilterFramework& framework) : framework_(framework) {}

    void startFilter(content_filter::ErrorCompletion completion) override {
        framework_.applySettings({}, std::move(completion));
    }
    void stopFilter(content_filter::StopReason, std::function<void()> completion) override { completion(); }
    content_filter::NewFlowVerdict handleNewFlow(const content_filter::FilterFlow&) override {
        return content_filter::NewFlowVerdict::pause();
    }
    void handleReport(const content_filter::FilterReport&) override {}

private:
    content_filter::FilterFramework& framework_;
};

}  // namespace

int main(int argc, char** argv) {
    const auto queueNumber = argc > 1 ? static_cast<std::uint16_t>(std::atoi(argv[1])) : std::uint16_t{4207};
    const auto framework = brackenfold::platform::netfilter_filter::makeNetfilterFramework({.queueNumber = queueNumber});
    framework->install([](content_filter::FilterFramework& host) { return std::make_shared<PausingProvider>(host); });
    std::promise<bool> started;
    framework->start([&](std::optional<content_filter::FilterError> error) { started.set_value(!error); });
    if (!started.get_future().get()) return 1;
    std::puts("ready");
    std::fflush(stdout);
    while (true) ::pause();
}
