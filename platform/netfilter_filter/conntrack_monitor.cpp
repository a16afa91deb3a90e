/*
 * Listens to conntrack over three netlink sockets: one for updates of closing TCP connections, one
 * for connections conntrack drops, and one for questions and their answers. Messages from all
 * three pass through the same parser and become a ConnectionKey with counters and a finished flag.
 * readEvents hands over events without blocking, while dump and counters send a request and wait
 * for its answer. No lock guards the query socket or its sequence number, so dump and counters
 * calls must not overlap.
 */
#include "platform/netfilter_filter/conntrack_monitor.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include <libmnl/libmnl.h>
#include <libnetfilter_conntrack/libnetfilter_conntrack.h>
#include <libnetfilter_conntrack/libnetfilter_conntrack_tcp.h>

#include "platform/netfilter_filter/conntrack_tuple.hpp"

namespace brackenfold::platform::netfilter_filter {
namespace {

// 8 << 20 is 8388608 bytes, or 8 MiB, for each event socket.
constexpr int eventBufferBytes = 8 << 20;
constexpr const char* accountingSetting = "/proc/sys/net/netfilter/nf_conntrack_acct";

using Connection = std::unique_ptr<nf_conntrack, decltype(&nfct_destroy)>;

// Null both when memory runs out and when the message cannot be parsed, so callers need only one
// check.
Connection parsed(const nlmsghdr* message) {
    Connection connection(nfct_new(), &nfct_destroy);
    if (connection && nfct_nlmsg_parse(message, connection.get()) < 0) connection.reset();
    return connection;
}

// The original byte counter stands for all four: without it the result is absent rather than zero,
// which keeps "not counted" apart from "nothing sent".
std::optional<ConnectionCounters> countersIn(const nf_conntrack* connection) {
    if (!nfct_attr_is_set(connection, ATTR_ORIG_COUNTER_BYTES)) return std::nullopt;
    return ConnectionCounters{.originalBytes = nfct_get_attr_u64(connection, ATTR_ORIG_COUNTER_BYTES),
                              .replyBytes = nfct_get_attr_u64(connection, ATTR_REPL_COUNTER_BYTES),
                              .originalPackets = nfct_get_attr_u64(connection, ATTR_ORIG_COUNTER_PACKETS),
                              .replyPackets = nfct_get_attr_u64(connection, ATTR_REPL_COUNTER_PACKETS)};
}

// The states of a TCP connection past ESTABLISHED: a FIN or a reset was seen.
constexpr std::array<std::uint8_t, 5> closingStates{TCP_CONNTRACK_FIN_WAIT, TCP_CONNTRACK_CLOSE_WAIT,
                                                    TCP_CONNTRACK_LAST_ACK, TCP_CONNTRACK_TIME_WAIT,
                                                    TCP_CONNTRACK_CLOSE};

// A TCP message that carries no state counts as unfinished, so a bare delete of a TCP connection
// is still reported as destroyed.
bool finished(const nf_conntrack* connection) {
    if (nfct_get_attr_u8(connection, ATTR_L4PROTO) != IPPROTO_TCP || !nfct_attr_is_set(connection, ATTR_TCP_STATE)) {
        return false;
    }
    return std::ranges::find(closingStates, nfct_get_attr_u8(connection, ATTR_TCP_STATE)) != closingStates.end();
}

// The message is built inside `buffer` and the returned pointer leads into it, so the buffer must
// outlive the request and must not be resized.
nlmsghdr* conntrackRequest(std::vector<char>& buffer, std::uint16_t flags, std::uint8_t family) {
    nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
    // The subsystem goes in the high byte and the message in the low one; parseConnectionEvent
    // masks with 0xff to get the low byte back.
    message->nlmsg_type = (NFNL_SUBSYS_CTNETLINK << 8) | IPCTNL_MSG_CT_GET;
    message->nlmsg_flags = flags;
    auto* header = static_cast<nfgenmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(nfgenmsg)));
    header->nfgen_family = family;
    header->version = NFNETLINK_V0;
    header->res_id = 0;
    return message;
}

// libmnl takes a plain C callback, so the std::function travels as the `data` pointer. Returning
// MNL_CB_OK lets mnl_cb_run go on to the next message of the buffer.
int forwardReply(const nlmsghdr* message, void* data) {
    (*static_cast<const std::function<void(const nlmsghdr*)>*>(data))(message);
    return MNL_CB_OK;
}

// Groups are multicast subscriptions; 0 subscribes to none, which leaves the query socket with
// answers only. On null, errno tells open() the reason.
mnl_socket* openSocket(unsigned groups) {
    mnl_socket* socket = mnl_socket_open2(NETLINK_NETFILTER, SOCK_CLOEXEC);
    if (socket != nullptr && mnl_socket_bind(socket, groups, MNL_SOCKET_AUTOPID) < 0) {
        mnl_socket_close(socket);
        return nullptr;
    }
    return socket;
}

// Lets only updates of TCP connections in a closing state through; false
// when the kernel refused the filter.
bool passOnlyClosingTcp(mnl_socket* socket) {
    const std::unique_ptr<nfct_filter, decltype(&nfct_filter_destroy)> filter(nfct_filter_create(),
                                                                             &nfct_filter_destroy);
    // The kernel copies the filter when it is attached, so the local object may be freed on
    // return.
    if (!filter) return false;
    nfct_filter_add_attr_u32(filter.get(), NFCT_FILTER_L4PROTO, IPPROTO_TCP);
    for (const std::uint8_t state : closingStates) {
        const nfct_filter_proto closing{.proto = IPPROTO_TCP, .state = state};
        nfct_filter_add_attr(filter.get(), NFCT_FILTER_L4PROTO_STATE, &closing);
    }
    return nfct_filter_attach(mnl_socket_get_fd(socket), filter.get()) == 0;
}

void enlargeReceiveBuffer(mnl_socket* socket) {
    const int fd = mnl_socket_get_fd(socket);
    // SO_RCVBUFFORCE may exceed the system's limit but needs CAP_NET_ADMIN; without it, SO_RCVBUF
    // gets as much as the limit allows. A larger buffer makes lost events (ENOBUFS) rarer during
    // bursts.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &eventBufferBytes, sizeof eventBufferBytes) != 0) {
        (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &eventBufferBytes, sizeof eventBufferBytes);
    }
}

}  // namespace

std::optional<ConnectionEvent> parseConnectionEvent(const nlmsghdr* message) {
    const auto connection = parsed(message);
    if (!connection) return std::nullopt;
    const auto key = originalTupleOf(connection.get());
    if (!key) return std::nullopt;
    // Together with the message type this picks the outcome: an update in TIME_WAIT gives
    // `finished`, the later delete of that connection gives nothing, and a delete in ESTABLISHED
    // gives `destroyed`.
    const bool hasFinished = finished(connection.get());
    switch (message->nlmsg_type & 0xff) {
        case IPCTNL_MSG_CT_DELETE:
            if (hasFinished) return std::nullopt;
            return ConnectionEvent{ConnectionEvent::Kind::destroyed, *key, countersIn(connection.get())};
        case IPCTNL_MSG_CT_NEW:
            // Each update in a closing state passes, so a connection going from FIN_WAIT to
            // TIME_WAIT can be reported finished more than once; receivers must bear repeats.
            if (!hasFinished) return std::nullopt;
            return ConnectionEvent{ConnectionEvent::Kind::finished, *key, countersIn(connection.get())};
        default:
            return std::nullopt;
    }
}

// Unlike an event, a state always has counters: missing ones become zeros.
std::optional<ConnectionState> connectionStateOf(const nlmsghdr* message) {
    const auto connection = parsed(message);
    if (!connection) return std::nullopt;
    const auto key = originalTupleOf(connection.get());
    if (!key) return std::nullopt;
    return ConnectionState{.key = *key,
                           .counters = countersIn(connection.get()).value_or(ConnectionCounters{}),
                           .finished = finished(connection.get())};
}

std::variant<std::unique_ptr<ConntrackMonitor>, std::string> ConntrackMonitor::open() {
    mnl_socket* finishes = openSocket(NF_NETLINK_CONNTRACK_UPDATE);
    mnl_socket* ends = openSocket(NF_NETLINK_CONNTRACK_DESTROY);
    mnl_socket* queries = openSocket(0);
    // The filter is attached last, once all sockets are known to exist. Updates queued between the
    // bind and the filter may still be of open connections; parseConnectionEvent drops those.
    if (finishes == nullptr || ends == nullptr || queries == nullptr || !passOnlyClosingTcp(finishes)) {
        // Copied before the sockets are closed, since closing may change errno.
        const std::string reason = std::strerror(errno);
        for (mnl_socket* opened : {finishes, ends, queries}) {
            if (opened != nullptr) mnl_socket_close(opened);
        }
        return "Connection tracking could not be followed (" + reason + ").";
    }
    enlargeReceiveBuffer(finishes);
    enlargeReceiveBuffer(ends);
    // The kernel answers at once; the timeout only guards against an answer
    // that never comes.
    const timeval timeout{.tv_sec = 1, .tv_usec = 0};
    (void)::setsockopt(mnl_socket_get_fd(queries), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<ConntrackMonitor>(new ConntrackMonitor(finishes, ends, queries));
}

// Takes over the three sockets; the destructor closes them.
ConntrackMonitor::ConntrackMonitor(mnl_socket* finishes, mnl_socket* ends, mnl_socket* queries)
    : finishes_(finishes), ends_(ends), queries_(queries), eventBuffer_(MNL_SOCKET_BUFFER_SIZE) {}

ConntrackMonitor::~ConntrackMonitor() {
    mnl_socket_close(finishes_);
    mnl_socket_close(ends_);
    mnl_socket_close(queries_);
}

std::array<int, 2> ConntrackMonitor::eventDescriptors() const {
    return {mnl_socket_get_fd(finishes_), mnl_socket_get_fd(ends_)};
}

// `read` means that at least one descriptor had data, not that onEvent was called: all messages of
// a read may have been dropped by the parser.
ConntrackMonitor::ReadResult ConntrackMonitor::readEvents(const std::function<void(const ConnectionEvent&)>& onEvent) {
    std::vector<char>& buffer = eventBuffer_;
    ReadResult result = ReadResult::nothing;
    for (const int descriptor : eventDescriptors()) {
        const ssize_t got = ::recv(descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            // Returns at once, so trouble on the first descriptor leaves the second unread until
            // the next call. Events already handed to onEvent stay valid.
            return errno == ENOBUFS ? ReadResult::overrun : ReadResult::failed;
        }
        result = ReadResult::read;
        const auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data());
        int left = static_cast<int>(got);
        // One read can carry several messages; mnl_nlmsg_next moves on and lowers `left` until no
        // whole message remains.
        while (mnl_nlmsg_ok(message, left)) {
            if (const auto event = parseConnectionEvent(message)) onEvent(*event);
            message = mnl_nlmsg_next(message, &left);
        }
    }
    return result;
}

// Sends one request and feeds each reply to onReply until the kernel marks the end. True means the
// answer came in full; on false, onReply may already have seen part of it.
bool ConntrackMonitor::request(nlmsghdr* message, const std::function<void(const nlmsghdr*)>& onReply) {
    message->nlmsg_seq = ++sequence_;
    if (mnl_socket_sendto(queries_, message, message->nlmsg_len) < 0) return false;
    // A dump answers with as much as a page of messages per read, and more.
    std::vector<char> buffer(32768);
    const std::uint32_t portId = mnl_socket_get_portid(queries_);
    while (true) {
        const ssize_t got = mnl_socket_recvfrom(queries_, buffer.data(), buffer.size());
        if (got < 0) return false;
        // The sequence number and port id let mnl_cb_run refuse messages that do not answer this
        // request. It returns MNL_CB_STOP at the end of a dump or at an acknowledgement without
        // error, and a negative value for a kernel error.
        const int outcome = mnl_cb_run(buffer.data(), static_cast<std::size_t>(got), message->nlmsg_seq, portId,
                                       forwardReply, const_cast<std::function<void(const nlmsghdr*)>*>(&onReply));
        if (outcome < 0) return false;
        if (outcome == MNL_CB_STOP) return true;
    }
}

bool ConntrackMonitor::dump(const std::function<void(const ConnectionState&)>& onConnection) {
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    // AF_UNSPEC asks for IPv4 and IPv6 connections in one dump.
    nlmsghdr* message = conntrackRequest(buffer, NLM_F_REQUEST | NLM_F_DUMP, AF_UNSPEC);
    return request(message, [&](const nlmsghdr* reply) {
        if (const auto found = connectionStateOf(reply)) onConnection(*found);
    });
}

std::optional<ConnectionCounters> ConntrackMonitor::counters(const ConnectionKey& key) {
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    // The acknowledgement is what ends the loop in request(): a single reply has no end marker, so
    // without it the loop would wait until the receive timeout and fail.
    nlmsghdr* message = conntrackRequest(buffer, NLM_F_REQUEST | NLM_F_ACK, key.family);
    const Connection connection(nfct_new(), &nfct_destroy);
    if (!connection) return std::nullopt;
    setOriginalTuple(connection.get(), key);
    if (nfct_nlmsg_build(message, connection.get()) < 0) return std::nullopt;
    std::optional<ConnectionCounters> counters;
    // An unknown connection comes back as a kernel error, so request() fails and the result is
    // absent. The key is compared again so that only the original direction of this very
    // connection counts.
    if (!request(message, [&](const nlmsghdr* reply) {
            if (const auto found = connectionStateOf(reply); found && found->key == key) counters = found->counters;
        })) {
        return std::nullopt;
    }
    return counters;
}

// If the setting reads 0, this writes 1 and returns false, and restoreAccounting(false) later puts
// the 0 back. If it was on already, nothing is written. Absent means that it could not be read and
// was left alone.
std::optional<bool> enableAccounting() {
    std::ifstream current(accountingSetting);
    int value = 0;
    if (!(current >> value)) return std::nullopt;
    if (value == 0) restoreAccounting(true);
    return value != 0;
}

void restoreAccounting(bool enabled) { std::ofstream(accountingSetting) << (enabled ? "1\n" : "0\n"); }

}  // namespace brackenfold::platform::netfilter_filter
