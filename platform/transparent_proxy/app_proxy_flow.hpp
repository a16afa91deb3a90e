#pragma once

// A flow the transparent-proxy framework offers a provider: a program's
// outbound TCP connection or UDP socket, which the provider may claim and then
// carry itself. Until it is opened nothing moves; after that the provider
// reads what the program sends and writes what the program shall receive.
//
// Every completion below runs on one of the framework's threads, never inside
// the call that started it. A completion still pending when its side of the
// flow is closed, or asked for after that, is dropped: it never runs. A flow
// the framework ends itself (idle too long, or given up to make room for a new
// one) completes a pending read with an error instead, so whoever carries it
// lets go of what it holds for it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/code_identity/audit_token.hpp"
#include "platform/content_filter/filter_flow.hpp"

namespace brackenfold::platform::transparent_proxy {

// Flows name their far end the way content-filter flows do: address and port
// as text, or something that is not a host at all.
using content_filter::HostEndpoint;
using content_filter::OtherEndpoint;
using content_filter::RemoteEndpoint;

struct ProxyError {
    std::string localizedDescription;
    friend bool operator==(const ProxyError&, const ProxyError&) = default;
};

using ErrorCompletion = std::function<void(std::optional<ProxyError>)>;
using Bytes = std::vector<std::uint8_t>;

// What a claimed flow of either kind offers.
class AppProxyFlow {
public:
    virtual ~AppProxyFlow() = default;

    // The token of the process that opened the flow, in the code-identity
    // layer's layout; absent when the framework could not find the process.
    virtual std::optional<code_identity::AuditToken> sourceAppAuditToken() const = 0;

    // Once, after the provider claimed the flow. Reads and writes are allowed
    // once the completion reported no error.
    virtual void open(ErrorCompletion completion) = 0;

    // Closing ends one direction: read is the program's sending side, write
    // its receiving side. Without an error the program sees an orderly end
    // (a TCP FIN); with one its connection is reset. Any thread; closing a
    // side again does nothing.
    virtual void closeRead(std::optional<ProxyError> error) = 0;
    virtual void closeWrite(std::optional<ProxyError> error) = 0;
};

class TcpFlow : public AppProxyFlow {
public:
    // The destination the program connected to.
    virtual RemoteEndpoint remoteEndpoint() const = 0;

    // One read outstanding at a time. The completion gets the next bytes the
    // program sent, none when it closed its sending side, or an error.
    using ReadCompletion = std::function<void(Bytes data, std::optional<ProxyError> error)>;
    virtual void readData(ReadCompletion completion) = 0;

    // One write outstanding at a time; the completion runs when the bytes
    // are handed on to the program, or with the error that kept them back.
    virtual void write(Bytes data, ErrorCompletion completion) = 0;

    // A connection of the proxy's own to the destination, made already by a
    // framework that completes the program's connection only once the
    // destination answered; the provider carries the flow over it instead of
    // connecting again. The descriptor is the caller's from then on. Absent
    // when there is none, and on every call after the first; called before
    // the flow is opened.
    virtual std::optional<int> takeConnectedUpstream() { return std::nullopt; }

    // Whether the framework takes a claimed flow back through `carryOn`;
    // where it does not, the provider carries each flow it claimed to its end.
    virtual bool carriesOn() const { return false; }
    // Hands a claimed, opened flow back once the provider has seen all it
    // needs of it: the framework carries the rest both ways, as it carries
    // the flows nobody claimed, over `upstream`, the provider's connected
    // socket to the destination (the framework's from then on), and runs
    // `ended` once, on one of its threads, when it has let go of both sides.
    // Nothing the provider read may still be unsent, and no read or write of
    // its own may be outstanding. Closing the flow still ends it. Called only
    // where `carriesOn()`, at most once.
    virtual void carryOn(int /*upstream*/, std::function<void()> /*ended*/) {}
};

// One datagram and the far end it goes to (read) or comes from (write).
struct Datagram {
    Bytes payload;
    RemoteEndpoint endpoint;
    friend bool operator==(const Datagram&, const Datagram&) = default;
};

class UdpFlow : public AppProxyFlow {
public:
    // One read outstanding at a time. The completion gets the datagrams the
    // program sent since the last read, in order, each with the endpoint it
    // was sent to; none when the program closed the socket; or an error.
    using ReadCompletion = std::function<void(std::vector<Datagram> datagrams, std::optional<ProxyError> error)>;
    virtual void readDatagrams(ReadCompletion completion) = 0;

    // Delivers each datagram to the program as sent by its endpoint.
    virtual void writeDatagrams(std::vector<Datagram> datagrams, ErrorCompletion completion) = 0;
};

}  // namespace brackenfold::platform::transparent_proxy
