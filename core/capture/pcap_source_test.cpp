/*
 * Replays small savefiles through PcapSource and the capture engine and checks the reports that
 * come out. A test builds its frames in memory, write saves them under a chosen link type, and run
 * opens the file, drives the capture until the source gives an error, and returns that error's
 * text. Running out of packets is such an error too, so a normal run ends with end_of_file. The
 * tests then look at the collected reports and, for cooked frames, at what the source asked of a
 * RecordingOwners.
 */
#include "core/capture/pcap_source.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/capture/capture_loop.hpp"
#include "core/capture/testing/engine_harness.hpp"
#include "core/capture/testing/savefile_writer.hpp"
#include "core/capture/testing/scratch_dir.hpp"
#include "core/packet/cooked.hpp"
#include "core/packet/ip_packet.hpp"
#include "core/packet/testing/client_hello_builder.hpp"

namespace nerit::capture {
namespace {

using namespace testing;
using namespace packet::testing;

// Answers ownership questions from fixed values and keeps each tuple it was given, so a test can
// check both the attribution and how the source phrased the question.
class RecordingOwners final : public SocketOwners {
public:
    std::optional<SocketOwner> owner(const SocketTuple& tuple) override {
        asked.push_back(tuple);
        const auto by_port = by_local_port.find(tuple.local_port);
        // An entry for the local port wins over the general answer; with neither set, the owner is
        // unknown.
        return by_port != by_local_port.end() ? std::optional(by_port->second) : answer;
    }
    void forget(const SocketTuple& tuple) override { forgotten.push_back(tuple); }
    std::vector<SocketTuple> forgotten;
    std::vector<SocketTuple> asked;
    std::optional<SocketOwner> answer;
    std::map<std::uint16_t, SocketOwner> by_local_port;
};

class Savefile : public ::testing::Test, public EngineHarness {
protected:
    // The path is the same on each call, so a second write within one test replaces the first
    // file.
    std::string write(int dlt, const std::vector<ByteVector>& saved) {
        const std::string path = (scratch.path() / "capture.pcap").string();
        write_savefile(path, dlt, saved);
        return path;
    }

    // Runs the whole savefile through the engine; gives the error text.
    std::string run(const std::string& path, std::shared_ptr<SocketOwners> owners = nullptr) {
        auto opened = PcapSource::open_savefile(path, std::move(owners));
        // A refusal to open and the error that ends a capture both come back as plain text, so a
        // test compares either one the same way.
        if (auto* error = std::get_if<CaptureError>(&opened)) return error->text();
        return run_capture(*std::get<std::unique_ptr<PcapSource>>(opened), engine).text();
    }

    static ByteVector hello_out() { return frame_of({.payload = tls_record(client_hello_for("saved.example"))}); }
    static ByteVector reply_in(std::uint8_t flags = tcp_ack) { return frame_of({.outbound = false, .tcp_flags = flags}); }

    ScratchDir scratch;
};

const std::string end_of_file = "capture backend error: no more packets to read from the file";

class PktapSavefile : public Savefile, public ::testing::WithParamInterface<int> {};

TEST_P(PktapSavefile, FramesCarryTheirOwnProcess) {
    const auto with_header = [](std::uint32_t flags, const ByteVector& frame) {
        return pktap({.dlt = packet::dlt_raw, .flags = flags, .pid = 321, .comm = "firefox-esr"}, frame);
    };
    // The three-byte frame is too short for a capture header. It must be passed over without
    // ending the capture, or the closing frame after it would not be reported.
    const std::string path = write(GetParam(), {with_header(packet::pktap_outbound, hello_out()),
                                                with_header(packet::pktap_inbound, reply_in()),
                                                ByteVector{1, 2, 3},
                                                with_header(packet::pktap_inbound, reply_in(tcp_fin | tcp_ack))});
    EXPECT_EQ(run(path), end_of_file);
    // Four frames give two reports: the hello opens the flow and the FIN closes it, while the
    // plain reply and the short frame add none.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].event, CaptureEvent::Opened);
    EXPECT_EQ(reports[0].flow.endpoint.host, "saved.example");
    EXPECT_EQ(reports[0].flow.process.pid, 321);
    EXPECT_EQ(reports[0].flow.process.name, "firefox-esr");
    EXPECT_EQ(reports[1].event, CaptureEvent::Closed);
}

INSTANTIATE_TEST_SUITE_P(LinkTypes, PktapSavefile, ::testing::Values(258, 149));

class CookedSavefile : public Savefile, public ::testing::WithParamInterface<int> {
protected:
    ByteVector cooked(std::uint16_t packet_type, const ByteVector& ip_frame,
                      std::uint16_t link_type = packet::link_ethernet) const {
        // Any parameter other than DLT_LINUX_SLL gets the SLL2 header, so the suite must be
        // instantiated with these two link types only.
        return GetParam() == DLT_LINUX_SLL ? sll(packet_type, ip_frame, link_type)
                                           : sll2(packet_type, ip_frame, link_type);
    }
};

TEST_P(CookedSavefile, DirectionFromTheHeaderAndProcessFromTheSocket) {
    auto owners = std::make_shared<RecordingOwners>();
    owners->answer = SocketOwner{77, "wget"};
    // The socket's owner gives just an id and a name; the path is looked up separately by id, here
    // 77.
    paths->paths[77] = "/usr/bin/wget";
    const std::string path = write(GetParam(), {cooked(packet::cooked_outgoing, hello_out()),
                                                cooked(3, reply_in()),  // seen in passing: skipped
                                                cooked(packet::cooked_to_host, reply_in(tcp_rst))});
    EXPECT_EQ(run(path, owners), end_of_file);

    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].flow.endpoint.host, "saved.example");
    EXPECT_EQ(reports[0].flow.process.pid, 77);
    EXPECT_EQ(reports[0].flow.process.path, "/usr/bin/wget");
    EXPECT_EQ(reports[1].event, CaptureEvent::Closed);

    // Both directions are asked about from this host's side, and a socket
    // whose end went by is forgotten, so its ports' next user is asked about.
    ASSERT_EQ(owners->asked.size(), 2u);
    // Three frames lead to two questions because the one seen in passing is dropped before its
    // owner is asked for; only the reset makes the source forget the socket.
    ASSERT_EQ(owners->forgotten.size(), 1u);
    std::vector<SocketTuple> tuples = owners->asked;
    // The forgotten tuple has to equal the asked one, since an owner cache keyed by tuple, as in
    // SockDiagOwners, would otherwise keep the stale entry.
    tuples.push_back(owners->forgotten[0]);
    for (const SocketTuple& tuple : tuples) {
        EXPECT_EQ(tuple.proto, flow::Proto::Tcp);
        EXPECT_EQ(tuple.local_ip, ip(local_ip));
        EXPECT_EQ(tuple.local_port, 50000);
        EXPECT_EQ(tuple.remote_ip, ip("93.184.216.34"));
        EXPECT_EQ(tuple.remote_port, 443);
    }
}

TEST_P(CookedSavefile, WithoutOwnersThereIsNoProcess) {
    EXPECT_EQ(run(write(GetParam(), {cooked(packet::cooked_outgoing, hello_out())})), end_of_file);
    ASSERT_EQ(reports.size(), 1u);
    // A missing owner does not suppress the report; the flow still opens, with id 0 and a
    // placeholder name.
    EXPECT_EQ(reports[0].flow.process.pid, 0);
    EXPECT_EQ(reports[0].flow.process.name, "(unknown)");
}

TEST_P(CookedSavefile, LoopbackFramesWereBothSentAndReceived) {
    auto owners = std::make_shared<RecordingOwners>();
    // Both ends are on this host, so the local port decides who is meant: 50000 is the client, 443
    // the server.
    owners->by_local_port = {{50000, SocketOwner{77, "wget"}}, {443, SocketOwner{88, "server"}}};
    const std::string path =
        write(GetParam(), {cooked(packet::cooked_to_host, hello_out(), packet::link_loopback)});
    EXPECT_EQ(run(path, owners), end_of_file);

    // One saved frame gives two reports, first as the sender saw it and then as the receiver did.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].flow.process.pid, 77);
    EXPECT_EQ(reports[0].flow.endpoint.port, 443);
    EXPECT_EQ(reports[0].flow.endpoint.host, "saved.example");
    EXPECT_EQ(reports[1].flow.process.pid, 88);
    // For the server the remote end is the client, so the endpoint is the frame's source address
    // and port 50000. The host name belongs to the server's side and must not be attached here.
    EXPECT_EQ(reports[1].flow.endpoint.ip, ip(local_ip));
    EXPECT_EQ(reports[1].flow.endpoint.port, 50000);
    EXPECT_FALSE(reports[1].flow.endpoint.host);
}

INSTANTIATE_TEST_SUITE_P(LinkTypes, CookedSavefile, ::testing::Values(DLT_LINUX_SLL, DLT_LINUX_SLL2));

TEST_F(Savefile, RefusesWhatItCannotRead) {
    // The file holds no frames, so the link type alone causes the refusal; a readable type would
    // have ended with end_of_file.
    EXPECT_EQ(run(write(DLT_EN10MB, {})),
              "capture backend error: savefile datalink is 1, which says neither process nor direction");
    // Only the prefix is compared, because the rest of the message comes from libpcap and the
    // system.
    EXPECT_TRUE(run((scratch.path() / "missing.pcap").string()).starts_with("capture backend error: libpcap error: "));
}

TEST_F(Savefile, StopEndsCaptureFromTheCallback) {
    // The second frame has local port 2 and so belongs to another flow; it must not reach the
    // callback once the first has stopped the source.
    const std::string path = write(DLT_LINUX_SLL2, {sll2(packet::cooked_outgoing, hello_out()),
                                                    sll2(packet::cooked_outgoing, frame_of({.local_port = 2}))});
    auto opened = PcapSource::open_savefile(path, nullptr);
    auto& source = *std::get<std::unique_ptr<PcapSource>>(opened);
    int calls = 0;
    // The callback runs inside run_capture, between two reads of the source. Stopping there must
    // make the next read fail with the stop error instead of delivering the second frame.
    CaptureEngine stopping([&](const flow::Flow&, CaptureEvent) { ++calls, source.stop(); }, paths, wall, monotonic);
    EXPECT_EQ(run_capture(source, stopping).text(), "capture backend error: capture was stopped");
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace nerit::capture
