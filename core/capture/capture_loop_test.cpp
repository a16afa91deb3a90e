#include "core/capture/capture_loop.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "core/capture/monotonic_clock.hpp"
#include "core/capture/testing/engine_harness.hpp"

namespace nerit::capture {
namespace {

// Hands out a script of packets and idle wake-ups, then ends.
class ScriptedSource final : public PacketSource {
public:
    explicit ScriptedSource(std::deque<std::variant<packet::PktapPacket, Idle>> script) : script_(std::move(script)) {}

    std::variant<packet::PktapPacket, Idle, CaptureError> next() override {
        if (stopped_) return CaptureError{CaptureError::Backend{"capture was stopped"}};
        if (script_.empty()) return CaptureError{CaptureError::Backend{"no more packets to read from the file"}};
        auto step = std::move(script_.front());
        script_.pop_front();
        if (auto* packet = std::get_if<packet::PktapPacket>(&step)) return std::move(*packet);
        return Idle{};
    }
    void stop() override { stopped_ = true; }

private:
    std::deque<std::variant<packet::PktapPacket, Idle>> script_;
    bool stopped_ = false;
};

TEST(RunCapture, IdleWakeUpsReachTheirCallbackBetweenPackets) {
    testing::EngineHarness harness;
    const auto frame = testing::frame_of({});
    const packet::PktapPacket packet{
        .comm = "curl", .payload = frame, .dlt = 12, .flags = packet::pktap_outbound, .pid = 100, .epid = -1};
    ScriptedSource source({Idle{}, packet, Idle{}, Idle{}});
    std::vector<std::string> seen;
    CaptureEngine engine([&](const flow::Flow&, CaptureEvent) { seen.push_back("flow"); }, harness.paths, harness.wall,
                         harness.monotonic);

    const CaptureError ended = run_capture(source, engine, [&] { seen.push_back("idle"); });
    EXPECT_EQ(ended.text(), "capture backend error: no more packets to read from the file");
    EXPECT_EQ(seen, (std::vector<std::string>{"idle", "flow", "idle", "idle"}));

    // Without a callback an idle wake-up is only waited through.
    ScriptedSource quiet({Idle{}});
    EXPECT_EQ(run_capture(quiet, engine).text(), ended.text());
}

TEST(CaptureLoop, ASocketDiagnosticsFailureIsNotBlamedOnTheDeviceOrOnRoot) {
    // A child whose descriptor limit leaves room for no new socket: the
    // socket-diagnostics channel is the first thing the loop opens.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // The sanitizer checks each dynamic type once per process, through a pipe
    // the child will have no room for: meet the clock's type here first.
    const auto checked_here_first = system_monotonic_clock();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_ends[0]);
        const int lowest_free = dup(pipe_ends[1]);
        close(lowest_free);
        const rlimit none_left{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
        setrlimit(RLIMIT_NOFILE, &none_left);
        const std::string text = capture_loop({}).text();
        (void)!write(pipe_ends[1], text.data(), text.size());
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(text, "could not open the socket-diagnostics netlink socket: Too many open files");
}

}  // namespace
}  // namespace nerit::capture
