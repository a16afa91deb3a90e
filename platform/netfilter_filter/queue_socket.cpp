#include "platform/netfilter_filter/queue_socket.hpp"

// <linux/netfilter.h> must follow <netinet/in.h>.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <linux/netfilter.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <libmnl/libmnl.h>
#include <libnetfilter_queue/libnetfilter_queue.h>


namespace brackenfold::platform::netfilter_filter {
namespace {

// Large enough that the queue's own limit, which fails open, is reached
// long before the socket could overflow.
constexpr int receiveBufferBytes = 8 << 20;

// Sends a configuration message and waits for the kernel's acknowledgement;
// the error number when it refused.
int configure(mnl_socket* socket, nlmsghdr* message, std::uint32_t sequence) {
    message->nlmsg_flags |= NLM_F_ACK;
    message->nlmsg_seq = sequence;
    if (mnl_socket_sendto(socket, message, message->nlmsg_len) < 0) return errno;
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    const ssize_t got = mnl_socket_recvfrom(socket, buffer.data(), buffer.size());
    if (got < 0) return errno;
    if (mnl_cb_run(buffer.data(), static_cast<std::size_t>(got), message->nlmsg_seq, mnl_socket_get_portid(socket),
                   nullptr, nullptr) < 0) {
        return errno;
    }
    return 0;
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
        const int error = errno;
        if (socket != nullptr) mnl_socket_close(socket);
        return bindFailure(options.queueNumber, error);
    }
    std::unique_ptr<QueueSocket> queue(new QueueSocket(socket, options.queueNumber));
    // Root may raise the buffer past the system's limit; short of that the
    // ordinary request applies.
    if (::setsockopt(queue->descriptor(), SOL_SOCKET, SO_RCVBUFFORCE, &receiveBufferBytes, sizeof receiveBufferBytes) != 0) {
        (void)::setsockopt(queue->descriptor(), SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    }

    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr* message = nfq_nlmsg_put(buffer.data(), NFQNL_MSG_CONFIG, options.queueNumber);
    nfq_nlmsg_cfg_put_cmd(message, AF_UNSPEC, NFQNL_CFG_CMD_BIND);
    // The kernel refuses the unbind of a queue that another program holds,
    // so dropping `queue` after a refused bind leaves that program alone.
    if (const int error = configure(socket, message, 1)) return bindFailure(options.queueNumber, error);

    message = nfq_nlmsg_put(buffer.data(), NFQNL_MSG_CONFIG, options.queueNumber);
    nfq_nlmsg_cfg_put_params(message, NFQNL_COPY_PACKET, static_cast<int>(options.copyRange));
    nfq_nlmsg_cfg_put_qmaxlen(message, options.maxLength);
    if (const int error = configure(socket, message, 2)) return bindFailure(options.queueNumber, error);

    // Fail open when full; the user of the sending socket; and, where the
    // kernel can attach it (its conntrack netlink glue), the connection with
    // its original addresses.
    const std::uint32_t required = NFQA_CFG_F_FAIL_OPEN | NFQA_CFG_F_UID_GID;
    std::uint32_t sequence = 3;
    for (const std::uint32_t flags : {required | NFQA_CFG_F_CONNTRACK, required}) {
        message = nfq_nlmsg_put(buffer.data(), NFQNL_MSG_CONFIG, options.queueNumber);
        mnl_attr_put_u32(message, NFQA_CFG_FLAGS, htonl(flags));
        mnl_attr_put_u32(message, NFQA_CFG_MASK, htonl(flags));
        const int error = configure(socket, message, sequence++);
        if (error == 0) return queue;
        if (error != EOPNOTSUPP) return bindFailure(options.queueNumber, error);
    }
    return bindFailure(options.queueNumber, EOPNOTSUPP);
}

QueueSocket::QueueSocket(mnl_socket* socket, std::uint16_t queueNumber)
    : socket_(socket), queueNumber_(queueNumber), readBuffer_(MNL_SOCKET_BUFFER_SIZE + 0xffff) {}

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
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return ReadResult::nothing;
        return errno == ENOBUFS ? ReadResult::overrun : ReadResult::failed;
    }
    const auto* message = reinterpret_cast<const nlmsghdr*>(readBuffer_.data());
    int left = static_cast<int>(got);
    while (mnl_nlmsg_ok(message, left)) {
        if (message->nlmsg_type != NLMSG_ERROR && message->nlmsg_type != NLMSG_DONE) onMessage(message);
        message = mnl_nlmsg_next(message, &left);
    }
    return ReadResult::read;
}

bool QueueSocket::sendVerdict(std::uint32_t packetId, PacketVerdict verdict) {
    std::array<char, 128> buffer{};
    nlmsghdr* message = nfq_nlmsg_put(buffer.data(), NFQNL_MSG_VERDICT, queueNumber_);
    nfq_nlmsg_verdict_put(message, static_cast<int>(packetId), NF_ACCEPT);
    if (verdict == PacketVerdict::reject) nfq_nlmsg_verdict_put_mark(message, rejectMark);
    return mnl_socket_sendto(socket_, message, message->nlmsg_len) >= 0;
}

}  // namespace brackenfold::platform::netfilter_filter
