// End to end on the real kernel: a TLS client and server in a network
// namespace made for the test, captured on the "any" device of that
// namespace. Runs only as root; every address is the namespace's loopback.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/capture/capture_loop.hpp"
#include "core/capture/pcap_source.hpp"
#include "core/capture/procfs.hpp"
#include "core/capture/sock_diag_owners.hpp"
#include "core/capture/testing/processes.hpp"
#include "core/capture/testing/scratch_dir.hpp"
#include "platform/testing/requirement.hpp"

namespace nerit::capture {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::NetworkNamespace;
using testing::run;
using testing::wait_for_output;

// Captures on a thread that has entered the namespace; stops and joins
// however the test ends.
class NamespaceCapture {
public:
    NamespaceCapture(const std::string& namespace_name, OnFlow on_flow)
        : thread_([this, namespace_name, on_flow = std::move(on_flow)] { capture(namespace_name, on_flow); }) {}
    // Works whether or not the source is published yet: if it is, it is stopped here; if not,
    // capture() finds stopping_ set when it publishes and stops the source itself.
    ~NamespaceCapture() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            if (source_) source_->stop();
        }
        // Joined outside the lock, because capture() needs the mutex to publish its result and
        // would otherwise deadlock with this wait.
        thread_.join();
    }

    // The test compares the start-up error with this text to tell an unmet requirement from a real
    // capture failure.
    static constexpr const char* not_entered = "the network namespace could not be entered";

    // Empty once capturing; otherwise why it could not start.
    std::string wait_until_capturing() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return started_; });
        return error_;
    }

private:
    // Runs on thread_. setns() moves only the calling thread, so the rest of the test stays in its
    // own namespace, and the channel and the device must be opened here, after the move, to belong
    // to the new one.
    void capture(const std::string& namespace_name, const OnFlow& on_flow) {
        std::string error;
        const int handle = open(("/run/netns/" + namespace_name).c_str(), O_RDONLY | O_CLOEXEC);
        if (handle < 0 || setns(handle, CLONE_NEWNET) != 0) error = not_entered;
        if (handle >= 0) close(handle);
        std::shared_ptr<PcapSource> source;
        if (error.empty()) {
            auto owners = SockDiagOwners::open(system_monotonic_clock());
            if (auto* reason = std::get_if<std::string>(&owners)) {
                error = *reason;
            } else {
                auto opened = PcapSource::open_any_device(std::move(std::get<0>(owners)));
                if (auto* failed = std::get_if<CaptureError>(&opened)) {
                    error = failed->text();
                } else {
                    source = std::move(std::get<0>(opened));
                }
            }
        }
        {
            // Source, error and started_ change under one lock, so a woken waiter sees them
            // together.
            const std::lock_guard lock(mutex_);
            source_ = source;
            error_ = error;
            started_ = true;
            // The destructor may already have run its stop step and found no source; without this
            // the loop below would not end and the join would hang.
            if (stopping_ && source_) source_->stop();
        }
        ready_.notify_all();
        // A failed start has been reported through error_ by now, so the thread just ends and
        // stays joinable.
        if (!source) return;
        CaptureEngine engine(on_flow, std::make_shared<ProcfsProcessPaths>(), flow::system_clock(),
                             system_monotonic_clock());
        run_capture(*source, engine);
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
    bool stopping_ = false;
    std::string error_;
    std::shared_ptr<PcapSource> source_;
    // Declared last so that it is initialised last: the thread starts at once and uses the members
    // above.
    std::thread thread_;
};

TEST(LiveCapture, NamesATlsFlowAndItsProcessInsideANetworkNamespace) {
    if (geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "needs root";
    if (run({"ip", "netns", "list"}) != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "ip netns is not available";
    if (run({"openssl", "version"}) != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "openssl is not installed";

    testing::ScratchDir scratch;
    const std::string key = (scratch.path() / "key.pem").string();
    const std::string certificate = (scratch.path() / "cert.pem").string();
    ASSERT_EQ(run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-keyout", key, "-out", certificate, "-subj", "/CN=live.example.test", "-days", "1"}),
              0);

    // The process id keeps the names of concurrent runs apart.
    const NetworkNamespace network("brackenfold-capture-" + std::to_string(getpid()));
    if (!network.created()) {
        BRACKENFOLD_REQUIREMENT_MISSING() << "no network namespace can be made here (ip netns add failed)";
    }
    ASSERT_EQ(run({"ip", "-n", network.name(), "link", "set", "lo", "up"}), 0);

    // These are declared before the capture so that they outlive it: its destructor joins the
    // thread whose callback uses them.
    std::mutex mutex;
    std::condition_variable named_signal;
    std::optional<flow::Flow> named;
    NamespaceCapture capture(network.name(), [&](const flow::Flow& flow, CaptureEvent) {
        const std::lock_guard lock(mutex);
        // Only the first match is kept, so later reports cannot replace the flow being checked.
        if (!named && flow.endpoint.host == "live.example.test") {
            named = flow;
            named_signal.notify_all();
        }
    });
    // Traffic starts only after this returns, so the handshake cannot pass before the device is
    // open.
    const std::string capturing = capture.wait_until_capturing();
    if (capturing == NamespaceCapture::not_entered) BRACKENFOLD_REQUIREMENT_MISSING() << capturing;
    ASSERT_EQ(capturing, "");

    // Both ends close the connection when their input ends, and the process
    // behind a socket must still be there when its packets are looked at:
    // they get a pipe that stays open until the test is over.
    int input[2];
    int output[2];
    // Close-on-exec keeps stray copies of the write end out of the children; with one left open
    // there, their input would not end when the test closes its own.
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    // From here on the input pipe is closed on every return, a failed ASSERT included, and only
    // after the Child objects declared below are destroyed.
    const struct CloseOnExit {
        int fd;
        ~CloseOnExit() { close(fd); }
    } held_input{input[1]}, children_input{input[0]};
    Child server({"ip", "netns", "exec", network.name(), "openssl", "s_server", "-accept", "127.0.0.1:4433", "-cert",
                  certificate, "-key", key},
                 output[1], input[0]);
    // With the parent's copy closed, the read end reports end of file if the server exits early.
    close(output[1]);
    // s_server prints ACCEPT once it listens, so the client does not connect too early.
    const bool listening = wait_for_output(output[0], "ACCEPT", 20s);
    close(output[0]);
    ASSERT_TRUE(listening) << "the TLS server did not start";

    // The name is sent in mixed case while the callback waits for lower case, so the test also
    // covers its normalisation.
    Child client({"ip", "netns", "exec", network.name(), "openssl", "s_client", "-connect", "127.0.0.1:4433",
                  "-servername", "Live.Example.TEST"},
                 -1, input[0]);
    // Held through the checks below, so the callback cannot touch the flow meanwhile. It is
    // released before the capture is destroyed, which lets a waiting callback finish and the
    // thread be joined.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(named_signal.wait_for(lock, 20s, [&] { return named.has_value(); })) << "no flow was named";

    // The expected flow is the client's end of the loopback connection, so the server's address
    // and port are the remote side.
    EXPECT_EQ(named->endpoint.ip, *flow::IpAddress::parse("127.0.0.1"));
    EXPECT_EQ(named->endpoint.port, 4433);
    EXPECT_EQ(named->proto, flow::Proto::Tcp);
    // ip netns exec replaces itself with the command, so the child's pid is that of openssl.
    EXPECT_EQ(named->process.pid, client.pid());
    EXPECT_EQ(named->process.name, "openssl");
    ASSERT_TRUE(named->process.path);
    EXPECT_TRUE(named->process.path->ends_with("/openssl")) << *named->process.path;
}

}  // namespace
}  // namespace nerit::capture
