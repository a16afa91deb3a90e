/*
 * Runs the whole helper inside the test process, with packets replayed from a savefile instead of
 * a live device and a real names file in a temporary directory. Frames built here go into the
 * savefile, through the capture loop and the name table, and out through the counted writer. Each
 * test then compares the exit status, the text sent to the error descriptor, the number of writes
 * and the file's content for one way a run can end: input used up, a signal, or a capture that did
 * not open.
 */
#include "namer/namer_run.hpp"

#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/capture/pcap_source.hpp"
#include "core/capture/testing/engine_harness.hpp"
#include "core/capture/testing/savefile_writer.hpp"
#include "core/packet/cooked.hpp"
#include "core/packet/testing/client_hello_builder.hpp"
#include "core/quic/testing/initial_sealer.hpp"
#include "namer/names_file.hpp"
#include "platform/notify/simulated_center.hpp"
#include "platform/paths/temporary_location.hpp"

namespace brackenfold::namer {
namespace {

namespace fs = std::filesystem;
namespace pt = nerit::packet::testing;
using nerit::capture::CaptureError;
using nerit::capture::PacketSource;
using nerit::capture::PcapSource;
using nerit::capture::testing::frame_of;
using nerit::flow::Proto;

// A copy of the text in namer_run.cpp, which is local to that file; the two must match byte for
// byte.
const std::string banner = "brackenfold-namer · passive SNI naming daemon\n";

// What a browser and a command-line client send: a TLS ClientHello to a
// server on a port other than 443, a QUIC Initial to 443, and what follows.
std::vector<pt::ByteVector> twoNamedConnections() {
    const auto out = [](const nerit::capture::testing::Wire& wire) {
        return pt::sll2(nerit::packet::cooked_outgoing, frame_of(wire));
    };
    // Takes the packet by value because it changes the direction before building the frame.
    const auto in = [](nerit::capture::testing::Wire wire) {
        wire.outbound = false;
        return pt::sll2(nerit::packet::cooked_to_host, frame_of(wire));
    };
    const pt::ByteVector initial =
        nerit::quic::testing::seal_client_initial({}, nerit::quic::testing::crypto_frame(0, pt::client_hello_for("quic.example")));
    // The order matters: the first frame brings the first name, which is written at once, and the
    // third brings the second name, which has to wait. The signal test counts on that third place.
    // "Tls.Example" is expected back in lower case.
    return {
        out({.local_port = 40000, .remote_ip = "198.51.100.10", .remote_port = 8443,
             .payload = pt::tls_record(pt::client_hello_for("Tls.Example"))}),
        in({.local_port = 40000, .remote_ip = "198.51.100.10", .remote_port = 8443, .payload = pt::ByteVector(100, 1)}),
        out({.proto = Proto::Udp, .local_port = 40001, .remote_ip = "2001:db8::20", .remote_port = 443, .payload = initial}),
        in({.local_port = 40000, .remote_ip = "198.51.100.10", .remote_port = 8443, .tcp_flags = pt::tcp_fin | pt::tcp_ack}),
    };
}

// The document follows the hash table's iteration order, which is unspecified, so either order of
// the two members is right.
const std::string bothNames[] = {
    R"({"198.51.100.10":"tls.example","2001:db8::20":"quic.example"})",
    R"({"2001:db8::20":"quic.example","198.51.100.10":"tls.example"})",
};

// A savefile that ends the capture with a termination signal once it has
// handed out `packets` packets, as a stop from systemd would.
class SignalledSource final : public PacketSource {
public:
    SignalledSource(std::unique_ptr<PcapSource> inner, int packets) : inner_(std::move(inner)), left_(packets) {}

    // With 3 packets, the calls find 3, 2 and 1 left and pass through; the fourth finds 0 and
    // raises the signal. raise returns only after the handler has run, so the inner source is
    // already stopped when it is asked again. The count then goes below zero, so the signal comes
    // once. Without runNamer's handler in place it would end the test process.
    std::variant<nerit::packet::PktapPacket, nerit::capture::Idle, CaptureError> next() override {
        if (left_-- == 0) ::raise(SIGTERM);
        return inner_->next();
    }
    // Reached from the signal handler, so it must do nothing beyond forwarding the call.
    void stop() override { inner_->stop(); }

private:
    std::unique_ptr<PcapSource> inner_;
    int left_;
};

class Run : public ::testing::Test {
protected:
    fs::path savefile(const std::vector<pt::ByteVector>& frames) {
        const fs::path path = temporary_.root() / "replay.pcap";
        // The link type has to match the SLL2 headers that the frames were given.
        nerit::capture::testing::write_savefile(path, DLT_LINUX_SLL2, frames);
        return path;
    }
    // A savefile that does not open makes std::get throw, which fails the test.
    static std::unique_ptr<PcapSource> open(const fs::path& path) {
        return std::get<std::unique_ptr<PcapSource>>(PcapSource::open_savefile(path, nullptr));
    }

    // Runs the helper; its standard error goes to `output`.
    int run(std::function<OpenedCapture()> openCapture) {
        // The pipe is read only after the run is over, on this same thread, so the helper's few
        // lines must fit in the pipe's buffer.
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        const int status = runNamer({
            .openCapture = std::move(openCapture),
            .clock = clock,
            .writer = [this](const NameEntries& entries) { return ++writes, names_.write(entries); },
            .errorFd = ends[1],
        });
        ::close(ends[1]);
        // The write end is closed by now; while it was open, the loop would block instead of
        // seeing the end of the output.
        char buffer[1024];
        for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(got));
        ::close(ends[0]);
        return status;
    }

    // Gives an empty string when there is no file.
    std::string namesFile() const {
        std::ifstream in(temporary_.location().directory / shared::SharedStore::sniNamesFileName, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    // Never advanced: every name after the first arrives within the flush
    // interval of the first write, so only the end of the run writes it.
    std::shared_ptr<nerit::capture::ManualMonotonicClock> clock = std::make_shared<nerit::capture::ManualMonotonicClock>();
    std::string output;
    // Counts attempts: it is raised before the names file reports success or failure.
    int writes = 0;
    // From here on the order of declaration matters: the store is built from the location and the
    // center, and the names file from the store.
    platform::paths::TemporaryLocation temporary_;
    platform::notify::SimulatedCenter center_;
    shared::SharedStore store_{temporary_.location(), center_};
    NamesFile names_{store_};
};

TEST_F(Run, ASavefileReplayNamesTlsOnAnyPortAndQuicAndTheEndOfCaptureWritesWhatWaits) {
    const fs::path path = savefile(twoNamedConnections());
    EXPECT_EQ(run([&]() -> OpenedCapture { return open(path); }), 1);
    // Running out of packets reaches runNamer as a capture error, hence status 1 and a closing
    // line.
    EXPECT_EQ(output, banner + "capture ended: capture backend error: no more packets to read from the file\n");
    EXPECT_EQ(writes, 2) << "the first name at once, the second when the capture ended";
    const std::string document = namesFile();
    EXPECT_TRUE(document == bothNames[0] || document == bothNames[1]) << document;
}

TEST_F(Run, ATerminationSignalWritesWhatWaitsAndEndsQuietly) {
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    const fs::path path = savefile(twoNamedConnections());
    // The signal comes once the QUIC Initial, the second name, has been read.
    EXPECT_EQ(run([&]() -> OpenedCapture { return std::make_unique<SignalledSource>(open(path), 3); }), 0);
    // A requested stop returns before the closing line is written, so the banner stands alone.
    EXPECT_EQ(output, banner);
    EXPECT_EQ(writes, 2);
    const std::string document = namesFile();
    EXPECT_TRUE(document == bothNames[0] || document == bothNames[1]) << document;

    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the earlier disposition is back";
}

TEST_F(Run, ACaptureThatCannotOpenEndsWithOneLineAndLeavesTheFileAlone) {
    // The writer is not called in this run, so nothing else would create the directory.
    fs::create_directories(temporary_.location().directory);
    const fs::path file = temporary_.location().directory / shared::SharedStore::sniNamesFileName;
    std::ofstream(file) << R"({"192.0.2.1":"earlier.example"})";
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    const CaptureError refused{CaptureError::Open{nerit::capture::libpcap_error(
        "any: You don't have permission to perform this capture on that device (socket: Operation not permitted)")}};
    EXPECT_EQ(run([&]() -> OpenedCapture { return refused; }), 1);
    EXPECT_EQ(output, banner +
                          "capture ended: could not open the any device: libpcap error: any: You don't have "
                          "permission to perform this capture on that device (socket: Operation not permitted) — "
                          "capture on any needs root (run with sudo)\n");
    // No name was learned, so the flush at the end has nothing to write.
    EXPECT_EQ(writes, 0);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // The inode would tell a file replaced by one with equal content, which the text alone could
    // not.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(namesFile(), R"({"192.0.2.1":"earlier.example"})");
}

}  // namespace
}  // namespace brackenfold::namer
