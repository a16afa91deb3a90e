/*
 * Claims one kernel packet queue over netlink, configures it, passes its messages to a callback
 * and sends the verdicts back. bind() makes its requests in a fixed order: claim the queue, then
 * set copy mode and length, then the flags; a caller gets the object only after the last one
 * succeeds. From then on readOnce() fills the read buffer, while each verdict is built in a buffer
 * of its own and names its packet by id. Drop counts come from the kernel's text table, not from
 * this socket.
 */
#include "platform/netfilter_filter/queue_socket.hpp"

// <linux/netfilter.h> must follow <netinet/in.h>.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <linux/netfilter.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <cerrno>
#include <cstring>
#include <vector>

#include <libmnl/libmnl.h>
#include <libnetfilter_queue/libnetfilter_queue.h>


namespace brackenfold::platform::netfilter_filter {
namespace {

// Large enough that the queue's own limit is reached long before the socket
// could overflow.
constexpr int receiveBufferBytes = 8 << 20;

// Sends a configuration message and waits for the kernel's acknowledgement;
// the error number when it refused.
int configure(mnl_socket* socket, nlmsghdr* message, std::uint32_t sequence) {
    // Without this flag the kernel stays silent on success, and the blocking receive below would
    // wait for an answer that never comes.
    message->nlmsg_flags |= NLM_F_ACK;
    message->nlmsg_seq = sequence;
    if (mnl_socket_sendto(socket, message, message->nlmsg_len) < 0) return errno;
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    const ssize_t got = mnl_socket_recvfrom(socket, buffer.data(), buffer.size());
    if (got < 0) return errno;
    // An acknowledgement is a netlink error message with code 0; for another code mnl_cb_run
    // returns -1 with errno set to it.
    if (mnl_cb_run(buffer.data(), static_cast<std::size_t>(got), message->nlmsg_seq, mnl_socket_get_portid(socket),
                   nullptr, nullptr) < 0) {
        return errno;
    }
    return 0;
}

// Splits at runs of spaces, so the table's column padding yields no empty fields. The views point
// into the text of `line` and must not outlive it.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const auto begin = line.find_first_not_of(' ');
        if (begin == std::string_view::npos) break;
        line.remove_prefix(begin);
        // The last field has no space after it: find() then gives npos, which the minimum turns
        // into the rest of the line.
        const auto end = std::min(line.find(' '), line.size());
        fields.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
    return fields;
}

// The whole text must be one decimal number: an empty text, "12x", "-1" or a value beyond 64 bits
// gives nothing.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string bindFailure(std::uint16_t queueNumber, int error) {
    const std::string queue = "netfilter queue " + std::to_string(queueNumber);
    if (error == EPERM || error == EBUSY) return "The " + queue + " is already used by another program.";
    return "The " + queue + " could not be opened (" + std::strerror(error) + ").";
}

}  // namespace

std::variant<std::unique_ptr<QueueSocket>, std::string> QueueSocket::bind(const QueueOptions& options) {
    mnl_socket* socket = mnl_socket_open2(NETLINK_NETFILTER, SOCK_CLOEXEC);
    if (socket == nullptr || mnl_socket_bind(socket, 0, MNL_SOCKET_AUTOPID) < 0) {
        // Saved before the close below, which may overwrite errno.
        const int error = errno;
        if (socket != nullptr) mnl_socket_close(socket);
        return bindFailure(options.queueNumber, error);
    }
    // `queue` owns the socket from here on, so each early return below also unbinds and closes it.
    std::unique_ptr<QueueSocket> queue(new QueueSocket(socket, options.queueNumber));
    // Root may raise the buffer past the system's limit; short of that the
    // ordinary request applies.
    if (::setsockopt(queue->descriptor(), SOL_SOCKET, SO_RCVBUFFORCE, &receiveBufferBytes, sizeof receiveBufferBytes) != 0) {
        (void)::setsockopt(queue->descriptor(), SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    }

    // Reused for each request: configure() has sent one message before the next is written over
    // it.
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr* message = nfq_nlmsg_put(buffer.data(), NFQNL_MSG_CONFIG, options.queueNumber);
    nfq_nlmsg_cfg_put_cmd(message, AF_UNSPEC, NFQNL_CFG_CMD_BIND);
    // The kernel refuses the unbind of a queue that another program holds,
    // so dropping `queue` after a refused bind leaves that program alone.
    if (const int error = configure(socket, message, 1)) return bindFailure(options.queueNumber, error);

    message = nfq_nlmsg_put(buffer.data(), NFQNL_MSG_CONFIG, options.queueNumber);
    // Copying the packet is what puts a payload into each message; parseQueueMessage() returns
    // nothing without one.
    nfq_nlmsg_cfg_put_params(message, NFQNL_COPY_PACKET, static_cast<int>(options.copyRange));
    nfq_nlmsg_cfg_put_qmaxlen(message, options.maxLength);
    if (const int error = configure(socket, message, 2)) return bindFailure(options.queueNumber, error);

    // The user of the sending socket; and, where the kernel can attach it
    // (its conntrack netlink glue), the connection with its original
    // addresses. Failing open when full is asked off explicitly: anyone who
    // can send packets could fill the queue and so switch the filter off.
    const std::uint32_t required = NFQA_CFG_F_UID_GID;
    // The mask names the bits to change, the flags their new values. Failing open is in the mask
    // but in neither set of flags, so it is cleared both times: mask 11 with flags 10, then with
    // flags 8.
    const std::uint32_t mask = NFQA_CFG_F_FAIL_OPEN | NFQA_CFG_F_UID_GID | NFQA_CFG_F_CONNTRACK;
    std::uint32_t sequence = 3;
    // Only EOPNOTSUPP leads to the second try, which gives up the connection but keeps the user;
    // any other error ends the bind at once.
    for (const std::uint32_t flags : {required | NFQA_CFG_F_CONNTRACK, required}) {
        message = nfq_nlmsg_put(buffer.data(), NFQNL_MSG_CONFIG, options.queueNumber);
        mnl_attr_put_u32(message, NFQA_CFG_FLAGS, htonl(flags));
        mnl_attr_put_u32(message, NFQA_CFG_MASK, htonl(mask));
        const int error = configure(socket, message, sequence++);
        if (error == 0) return queue;
        if (error != EOPNOTSUPP) return bindFailure(options.queueNumber, error);
    }
    return bindFailure(options.queueNumber, EOPNOTSUPP);
}

// Skips lines that are too short or belong to another queue. An unreadable counter on the matching
// line gives nothing rather than a misleading 0. A line with 1500 and 25 in the two drop columns
// gives 1525.
std::optional<std::uint64_t> queueDrops(std::string_view table, std::uint16_t queueNumber) {
    // Each line: queue number, peer, waiting, copy mode, copy range, dropped
    // when full, dropped when the socket was full, last id, 1.
    while (!table.empty()) {
        const auto end = std::min(table.find('\n'), table.size());
        const auto fields = fieldsOf(table.substr(0, end));
        // A last line without a newline ends at the table's size; the minimum keeps the removal
        // from running past it.
        table.remove_prefix(std::min(end + 1, table.size()));
        if (fields.size() < 7 || number(fields[0]) != queueNumber) continue;
        const auto full = number(fields[5]);
        const auto lost = number(fields[6]);
        if (!full || !lost) return std::nullopt;
        return *full + *lost;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> QueueSocket::droppedPackets() const {
    // thread-self, because a thread may be in another network namespace than the process's main
    // thread. If the file cannot be opened, the table is empty and the result is nothing.
    std::ifstream file("/proc/thread-self/net/netfilter/nfnetlink_queue");
    const std::string table(std::istreambuf_iterator<char>(file), {});
    return queueDrops(table, queueNumber_);
}

// The buffer leaves 65535 bytes, the longest IPv4 packet, beyond libmnl's usual size, since recv()
// cuts off whatever does not fit.
QueueSocket::QueueSocket(mnl_socket* socket, std::uint16_t queueNumber)
    : socket_(socket), queueNumber_(queueNumber), readBuffer_(MNL_SOCKET_BUFFER_SIZE + 0xffff) {}

// No acknowledgement is asked for, as closing follows at once. The close frees socket_, so no
// other thread may still be sending a verdict.
QueueSocket::~QueueSocket() {
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr* message = nfq_nlmsg_put(buffer.data(), NFQNL_MSG_CONFIG, queueNumber_);
    nfq_nlmsg_cfg_put_cmd(message, AF_UNSPEC, NFQNL_CFG_CMD_UNBIND);
    (void)mnl_socket_sendto(socket_, message, message->nlmsg_len);
    mnl_socket_close(socket_);
}

int QueueSocket::descriptor() const { return mnl_socket_get_fd(socket_); }

QueueSocket::ReadResult QueueSocket::readOnce(const std::function<void(const nlmsghdr*)>& onMessage) {
    const ssize_t got = ::recv(descriptor(), readBuffer_.data(), readBuffer_.size(), MSG_DONTWAIT);
    if (got < 0) {
        // An interrupted read counts as nothing to read; the caller simply tries again when the
        // descriptor is ready.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return ReadResult::nothing;
        return errno == ENOBUFS ? ReadResult::overrun : ReadResult::failed;
    }
    // The callback gets pointers into readBuffer_, which the next read overwrites, so it must copy
    // what it wants to keep.
    const auto* message = reinterpret_cast<const nlmsghdr*>(readBuffer_.data());
    int left = static_cast<int>(got);
    while (mnl_nlmsg_ok(message, left)) {
        if (message->nlmsg_type != NLMSG_ERROR && message->nlmsg_type != NLMSG_DONE) onMessage(message);
        message = mnl_nlmsg_next(message, &left);
    }
    return ReadResult::read;
}

bool QueueSocket::sendVerdict(std::uint32_t packetId, PacketVerdict verdict) {
    // Local, so that threads sending verdicts share no buffer. The largest message takes 40 bytes:
    // 20 of headers, 12 for the verdict and 8 for the mark.
    std::array<char, 128> buffer{};
    nlmsghdr* message = nfq_nlmsg_put(buffer.data(), NFQNL_MSG_VERDICT, queueNumber_);
    // Netfilter has no verdict for a reject: the packet is accepted with rejectMark, and a later
    // rule has to match that mark to refuse it. A plain accept leaves the packet's mark as it was.
    nfq_nlmsg_verdict_put(message, static_cast<int>(packetId), verdict == PacketVerdict::drop ? NF_DROP : NF_ACCEPT);
    if (verdict == PacketVerdict::reject) nfq_nlmsg_verdict_put_mark(message, rejectMark);
    return mnl_socket_sendto(socket_, message, message->nlmsg_len) >= 0;
}

bool QueueSocket::sendMarkedAccept(std::uint32_t packetId, std::uint32_t mark) {
    std::array<char, 128> buffer{};
    nlmsghdr* message = nfq_nlmsg_put(buffer.data(), NFQNL_MSG_VERDICT, queueNumber_);
    nfq_nlmsg_verdict_put(message, static_cast<int>(packetId), NF_ACCEPT);
    // Set even when `mark` is 0, which then replaces a mark the packet already had.
    nfq_nlmsg_verdict_put_mark(message, mark);
    return mnl_socket_sendto(socket_, message, message->nlmsg_len) >= 0;
}

}  // namespace brackenfold::platform::netfilter_filter
