// The site-blocking daemon's own work: judging a browser's TLS connection as
// its ClientHello arrives in 1-byte, 100-byte and whole-record chunks; the
// datagrams a claimed UDP flow carries per second to a loopback server; and
// the memory 200,000 blocked decisions leave behind, beside the core's
// firewall object, which keeps every denied flow for a history.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/ffi/nerit_firewall.hpp"
#include "core/packet/testing/client_hello_builder.hpp"
#include "platform/code_identity/audit_token.hpp"
#include "platform/code_identity/simulated_code_identity.hpp"
#include "platform/dispatch/asio_dispatcher.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/log/capturing_sink.hpp"
#include "platform/notify/simulated_center.hpp"
#include "platform/paths/temporary_location.hpp"
#include "platform/transparent_proxy/simulated_transparent_proxy.hpp"
#include "proxy/client_hello_peek.hpp"
#include "proxy/proxy_provider.hpp"
#include "proxy/proxy_rules.hpp"

namespace {

using namespace brackenfold;
namespace transparent_proxy = platform::transparent_proxy;
using transparent_proxy::Bytes;

// The same string goes into each rule's Signature, each flow's signing_id and the identity
// registered for pid 100, so rules and flows name one program.
const std::string browser = "com.google.Chrome";

// Builds a rule set as JSON text, silently allowing by default and denying this browser one host
// per rule. A count of 2 yields blocked0.example and blocked1.example. The benchmarks ask for
// blocked7.example, so the count must be at least 8 for that host to be listed.
std::string rulesWithDenials(int count) {
    std::string rules;
    for (int i = 0; i < count; ++i) {
        // The comma goes before every rule but the first, since JSON allows none after the last
        // element.
        if (i > 0) rules += ",";
        rules += R"({"process":{"Signature":")" + browser + R"("},"scope":{"Host":"blocked)" + std::to_string(i) +
                 R"(.example"},"action":"Deny"})";
    }
    return R"({"default":"SilentAllow","rules":[)" + rules + "]}";
}

nerit::FlowInfo browserFlow(std::string host) {
    return {.signing_id = browser, .remote_host = std::move(host), .remote_ip = "198.51.100.7", .remote_port = 443,
            .proto = nerit::ProtoKind::Tcp};
}

// From the first byte to the verdict, as the relay does it: every chunk is
// added to the parsing copy and parsed, and the name found is judged.
void BM_ClientHelloDecision(benchmark::State& state) {
    proxy::ProxyRules rules;
    rules.load(rulesWithDenials(1000));
    // Built before the timed loop, so only peeking and judging are measured.
    const auto hello = nerit::packet::testing::tls_record(nerit::packet::testing::client_hello_for("blocked7.example", 512));
    // An argument of 0 means the whole record in one piece. It has to be replaced by the real
    // size, because a chunk of 0 would never advance the offset below.
    const std::size_t chunk = state.range(0) == 0 ? hello.size() : static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        // A new peek for each iteration, so no bytes from the previous hello are carried over.
        proxy::ClientHelloPeek peek;
        bool blocked = false;
        for (std::size_t offset = 0; offset < hello.size(); offset += chunk) {
            // The last piece is cut to what remains: 250 bytes in chunks of 100 would arrive as
            // 100, 100 and 50.
            const std::span<const std::uint8_t> piece(hello.data() + offset, std::min(chunk, hello.size() - offset));
            if (const auto name = peek.take(piece)) blocked = rules.blocks(browserFlow(*name));
        }
        benchmark::DoNotOptimize(blocked);
    }
    state.counters["hello_bytes"] = static_cast<double>(hello.size());
}
BENCHMARK(BM_ClientHelloDecision)->Arg(1)->Arg(100)->Arg(0)->Unit(benchmark::kMicrosecond);

// Reads the first two fields of statm, total and resident size, both counted in pages. With
// 4096-byte pages, 2560 resident pages give 10. If the file can't be read, the result is 0.
double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

constexpr int blockedDecisions = 200'000;

void BM_BlockedDecisionsMemory(benchmark::State& state) {
    for (auto _ : state) {
        proxy::ProxyRules rules;
        rules.load(rulesWithDenials(1000));
        // Taken once the rules are loaded, so their own memory is not counted as growth.
        const double before = residentMegabytes();
        for (int i = 0; i < blockedDecisions; ++i) benchmark::DoNotOptimize(rules.blocks(browserFlow("blocked7.example")));
        state.counters["rss_mb_growth"] = residentMegabytes() - before;
    }
}
// One iteration only: each pass overwrites the counter, and a later pass could reuse memory freed
// by an earlier one and show less growth.
BENCHMARK(BM_BlockedDecisionsMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// What judging through the core's firewall object leaves behind instead.
void BM_BlockedDecisionsMemoryThroughTheFirewallObject(benchmark::State& state) {
    for (auto _ : state) {
        nerit::NeritFirewall firewall(nerit::DefaultPolicyKind::SilentAllow);
        firewall.import_rules(rulesWithDenials(1000));
        const double before = residentMegabytes();
        for (int i = 0; i < blockedDecisions; ++i) {
            benchmark::DoNotOptimize(firewall.evaluate(browserFlow("blocked7.example")));
        }
        // Read while the firewall is still alive, so whatever it has kept is included.
        state.counters["rss_mb_growth"] = residentMegabytes() - before;
    }
}
BENCHMARK(BM_BlockedDecisionsMemoryThroughTheFirewallObject)->Iterations(1)->Unit(benchmark::kMillisecond);

// A claimed browser UDP flow, already past its decision, to a loopback server.
class UdpPath {
public:
    // Order matters here: the framework must have started and the server's port must be known
    // before the flow is offered and its first datagram sent.
    UdpPath() {
        store.ensureSharedDirWritable();
        codeIdentity.add({.pid = 100, .identity = platform::code_identity::CodeIdentity{.identifier = browser}});
        framework->install([this](transparent_proxy::TransparentProxyFramework& host) {
            return proxy::ProxyProvider::create({.dispatcher = dispatcher,
                                                 .clock = clock,
                                                 .framework = host,
                                                 .codeIdentity = codeIdentity,
                                                 .sharedStore = store,
                                                 .center = center,
                                                 .logSink = log});
        });
        // Start reports through a callback, so the constructor waits for it. The wait also keeps
        // the local promise alive until the callback has set it.
        std::promise<void> started;
        framework->start([&](auto) { started.set_value(); });
        started.get_future().wait();

        server = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Port 0 lets the kernel pick a free port, which getsockname reads back below for the
        // endpoint.
        sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
        ::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        // Asks for 8 MiB, so that a batch can queue in the socket until it is read; 32 datagrams
        // of 1200 bytes carry 38,400 bytes of payload.
        const int buffer = 8 << 20;
        ::setsockopt(server, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        socklen_t length = sizeof address;
        ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
        endpoint = {"127.0.0.1", std::to_string(ntohs(address.sin_port))};

        flow = framework->offerUdpFlow(platform::code_identity::makeAuditToken({.pid = 100}));
        // Not QUIC: the relay decides at once and inspects nothing after.
        flow->programSends({{Bytes{0}, endpoint}});
        // Blocks until the first datagram has come through, which keeps the flow's decision out of
        // the timed loop.
        receive(1);
    }
    ~UdpPath() { ::close(server); }

    // Each recv blocks for one datagram, so this returns only after count of them. The buffer
    // exceeds the 1200 bytes the benchmark sends.
    void receive(int count) const {
        std::uint8_t buffer[2048];
        for (int i = 0; i < count; ++i) ::recv(server, buffer, sizeof buffer, 0);
    }

    platform::paths::TemporaryLocation temporary;
    std::shared_ptr<nerit::flow::ManualClock> clock =
        std::make_shared<nerit::flow::ManualClock>(nerit::flow::Instant(std::chrono::seconds(1'741'946'400)));
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock);
    std::shared_ptr<platform::dispatch::AsioDispatcher> threads = std::make_shared<platform::dispatch::AsioDispatcher>(2);
    platform::notify::SimulatedCenter center;
    // Initialised from the two members it names, so both must stay declared above it.
    shared::SharedStore store{temporary.location(), center};
    std::shared_ptr<platform::log::CapturingSink> log = std::make_shared<platform::log::CapturingSink>();
    platform::code_identity::SimulatedCodeIdentity codeIdentity;
    std::shared_ptr<transparent_proxy::SimulatedTransparentProxy> framework =
        transparent_proxy::SimulatedTransparentProxy::create(threads);
    int server = -1;
    transparent_proxy::HostEndpoint endpoint;
    std::shared_ptr<transparent_proxy::SimulatedUdpFlow> flow;
};

void BM_UdpRelayDatagrams(benchmark::State& state) {
    // Static, so the set-up runs once, outside the timed loop, and every batch size uses the same
    // flow.
    static UdpPath path;
    const int batch = static_cast<int>(state.range(0));
    const std::vector<transparent_proxy::Datagram> datagrams(static_cast<std::size_t>(batch),
                                                             {Bytes(1200, 0x42), path.endpoint});
    for (auto _ : state) {
        path.flow->programSends(datagrams);
        // Draining each batch before sending the next makes an iteration cover the whole trip and
        // keeps batches from piling up in the socket.
        path.receive(batch);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
// Wall-clock time is used because this thread spends part of each iteration blocked in recv, which
// its CPU time would leave out.
BENCHMARK(BM_UdpRelayDatagrams)->Arg(1)->Arg(32)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
