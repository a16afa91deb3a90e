/*
 * Describes the diversion as nftables netlink messages, sends them to the kernel in one batch and
 * keeps the sending socket open for as long as the diversion is to last. `install` opens that
 * socket in the given namespace, `fillDiversion` queues the table, chains and rules into a
 * `Batch`, with `Expressions` writing the matches and actions of a rule, and
 * `awaitAcknowledgements` reads the kernel's answers. The kernel works through the batch in order,
 * so the table is queued before its chains and a chain before its rules. `diversionTablePresent`
 * stands apart: it asks over a short-lived socket of its own and changes nothing.
 */
#include "platform/linux_transparent_proxy/owned_diversion_table.hpp"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nf_nat.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nf_tables_compat.h>
#include <linux/netfilter/xt_NFQUEUE.h>
#include <linux/netfilter/nfnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/linux_transparent_proxy/redirect_rules.hpp"
#include "platform/netfilter_filter/queued_packet.hpp"
#include "platform/netfilter_filter/network_namespace.hpp"

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

constexpr std::uint16_t httpsPort = 443;
// The priorities of iptables' nat and mangle tables, which the chains keep to.
constexpr int natPriority = -100;
// One below mangle's -150. Chains on one hook run from the lowest priority up, so a local packet
// meets mark (-151), hold (-120), answer (-110) and then redirect (-100).
constexpr int beforeManglePriority = -151;
// After the content filter's queue in mangle (-150), which so judges a
// connection before the proxy connects anywhere for it, and before the nat
// redirect; the answers come between the two.
constexpr int holdPriority = -120;
constexpr int answerPriority = -110;
// TCP's flags byte, and the flags a first SYN has of SYN and ACK.
constexpr std::uint32_t tcpFlagsOffset = 13;
// ACK is 0x10 and SYN 0x02. A first SYN gives 0x02 under this mask and matches `synAlone`; a
// SYN-ACK gives 0x12 and does not. Flags outside the mask are ignored: a SYN that also asks for
// ECN, 0xC2, still gives 0x02.
constexpr std::uint8_t synAndAck = 0x12;
constexpr std::uint8_t synAlone = 0x02;

// Integers in nftables attributes travel in network byte order. Values meant for a register, such
// as marks and ports, do not pass through here: they are written as raw bytes, just as the packet
// or the kernel holds them.
std::uint32_t big(std::uint32_t value) { return htonl(value); }

// One netlink batch of nftables messages, in a buffer of its own.
class Batch {
public:
    // `buffer_` is declared before `batch_`, so it exists by the time the batch starts pointing
    // into it. The begin message opens a transaction: what follows, up to the end message, takes
    // effect together or not at all.
    Batch() : buffer_(MNL_SOCKET_BUFFER_SIZE), batch_(mnl_nlmsg_batch_start(buffer_.data(), buffer_.size())) {
        control(NFNL_MSG_BATCH_BEGIN);
    }
    ~Batch() { mnl_nlmsg_batch_stop(batch_); }
    // A copy would point into the other batch's buffer and stop the same libmnl batch twice.
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // A message of the batch, acknowledged on its own.
    nlmsghdr* message(std::uint16_t type, std::uint16_t flags) {
        // The subsystem sits in the high byte of the type and the message in the low one: a new
        // rule is 10 << 8 | 6, or 0x0a06. The returned header is the batch's current message, so
        // its attributes must be complete before `next()`.
        return header((NFNL_SUBSYS_NFTABLES << 8) | type, NLM_F_REQUEST | NLM_F_ACK | flags, NFPROTO_INET, 0);
    }
    // Call once per message, after its last attribute: the batch moves on by the length the
    // message has then. The count taken here is what `install` waits for.
    void next() {
        ++requests_;
        mnl_nlmsg_batch_next(batch_);
    }
    // The batch as sent; `requests` is how many acknowledgements to await.
    std::pair<const void*, std::size_t> finish() {
        // The pointer leads into `buffer_`, so the batch must outlive the send. Called once, after
        // the last `next()`.
        control(NFNL_MSG_BATCH_END);
        return {mnl_nlmsg_batch_head(batch_), mnl_nlmsg_batch_size(batch_)};
    }
    int requests() const { return requests_; }

private:
    nlmsghdr* header(std::uint16_t type, std::uint16_t flags, std::uint8_t family, std::uint16_t resource) {
        auto* message = mnl_nlmsg_put_header(mnl_nlmsg_batch_current(batch_));
        message->nlmsg_type = type;
        message->nlmsg_flags = flags;
        message->nlmsg_seq = sequence_++;
        auto* generic = static_cast<nfgenmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(nfgenmsg)));
        generic->nfgen_family = family;
        generic->version = NFNETLINK_V0;
        generic->res_id = htons(resource);
        return message;
    }
    // Begin and end ask for no acknowledgement and so stay out of `requests_`; counting them would
    // leave the wait short of answers until it timed out.
    void control(std::uint16_t type) {
        header(type, NLM_F_REQUEST, AF_UNSPEC, NFNL_SUBSYS_NFTABLES);
        mnl_nlmsg_batch_next(batch_);
    }

    std::vector<char> buffer_;
    mnl_nlmsg_batch* batch_;
    std::uint32_t sequence_ = 1;
    int requests_ = 0;
};

// The expressions of one rule, each loading into or reading the first
// register.
class Expressions {
public:
    // The list stays open while expressions are added. `end()` must follow the last of them and
    // come before the batch's `next()`, since it is what writes the list's final length.
    explicit Expressions(nlmsghdr* message) : message_(message) {
        list_ = mnl_attr_nest_start(message_, NFTA_RULE_EXPRESSIONS);
    }
    void end() { mnl_attr_nest_end(message_, list_); }

    Expressions& meta(std::uint32_t key) {
        return expression("meta", [&] {
            mnl_attr_put_u32(message_, NFTA_META_KEY, big(key));
            mnl_attr_put_u32(message_, NFTA_META_DREG, big(NFT_REG_1));
        });
    }
    // The reverse of `meta`: writes the register into the packet's property, so the value has to
    // be loaded just before.
    Expressions& setMeta(std::uint32_t key) {
        return expression("meta", [&] {
            mnl_attr_put_u32(message_, NFTA_META_KEY, big(key));
            mnl_attr_put_u32(message_, NFTA_META_SREG, big(NFT_REG_1));
        });
    }
    Expressions& destinationPort() {
        return expression("payload", [&] {
            mnl_attr_put_u32(message_, NFTA_PAYLOAD_DREG, big(NFT_REG_1));
            mnl_attr_put_u32(message_, NFTA_PAYLOAD_BASE, big(NFT_PAYLOAD_TRANSPORT_HEADER));
            // The destination port, in both TCP's and UDP's header.
            mnl_attr_put_u32(message_, NFTA_PAYLOAD_OFFSET, big(2));
            mnl_attr_put_u32(message_, NFTA_PAYLOAD_LEN, big(2));
        });
    }
    // The offset counts from the start of the transport header, so the rule must have matched the
    // protocol first: byte 13 holds the flags in TCP alone.
    Expressions& transportByte(std::uint32_t offset) {
        return expression("payload", [&] {
            mnl_attr_put_u32(message_, NFTA_PAYLOAD_DREG, big(NFT_REG_1));
            mnl_attr_put_u32(message_, NFTA_PAYLOAD_BASE, big(NFT_PAYLOAD_TRANSPORT_HEADER));
            mnl_attr_put_u32(message_, NFTA_PAYLOAD_OFFSET, big(offset));
            mnl_attr_put_u32(message_, NFTA_PAYLOAD_LEN, big(1));
        });
    }
    // The kernel computes (register & mask) ^ xor; with xor at zero this is a plain AND, left in
    // the same register for the next compare.
    Expressions& mask(std::uint8_t bits) {
        return expression("bitwise", [&] {
            mnl_attr_put_u32(message_, NFTA_BITWISE_SREG, big(NFT_REG_1));
            mnl_attr_put_u32(message_, NFTA_BITWISE_DREG, big(NFT_REG_1));
            mnl_attr_put_u32(message_, NFTA_BITWISE_LEN, big(sizeof bits));
            data(NFTA_BITWISE_MASK, bits);
            data(NFTA_BITWISE_XOR, std::uint8_t{0});
        });
    }
    // To the queue, or on as if there were no rule while nobody reads it.
    // The kernel has no queue expression of nftables' own here; iptables'
    // target serves, inside this table all the same.
    Expressions& queueBypassing(std::uint16_t number) {
        // The revision must fit the structure: 3 goes with `xt_NFQ_info_v3`. The structure is the
        // target's own layout in host byte order, so the queue number is not converted. A total of
        // one means no spreading over neighbouring queues.
        return expression("target", [&] {
            mnl_attr_put_strz(message_, NFTA_TARGET_NAME, "NFQUEUE");
            mnl_attr_put_u32(message_, NFTA_TARGET_REV, big(3));
            const xt_NFQ_info_v3 info{.queuenum = number, .queues_total = 1, .flags = NFQ_FLAG_BYPASS};
            mnl_attr_put(message_, NFTA_TARGET_INFO, sizeof info, &info);
        });
    }
    Expressions& rejectWithReset() {
        return expression("reject", [&] { mnl_attr_put_u32(message_, NFTA_REJECT_TYPE, big(NFT_REJECT_TCP_RST)); });
    }
    // The family's own ICMP unreachable of the kind `code` names.
    Expressions& rejectUnreachable(std::uint8_t code) {
        return expression("reject", [&] {
            mnl_attr_put_u32(message_, NFTA_REJECT_TYPE, big(NFT_REJECT_ICMPX_UNREACH));
            mnl_attr_put_u8(message_, NFTA_REJECT_ICMP_CODE, code);
        });
    }
    // Ends the rule for this packet unless the comparison holds. The register keeps its value, so
    // several compares can follow one load, as the two mark checks in the hold chain do.
    template <class Value>
    Expressions& compare(nft_cmp_ops operation, const Value& value) {
        return expression("cmp", [&] {
            mnl_attr_put_u32(message_, NFTA_CMP_SREG, big(NFT_REG_1));
            mnl_attr_put_u32(message_, NFTA_CMP_OP, big(operation));
            data(NFTA_CMP_DATA, value);
        });
    }
    template <class Value>
    Expressions& load(const Value& value) {
        return expression("immediate", [&] {
            mnl_attr_put_u32(message_, NFTA_IMMEDIATE_DREG, big(NFT_REG_1));
            data(NFTA_IMMEDIATE_DATA, value);
        });
    }
    // The port loaded before, in network order.
    Expressions& redirectToPort() {
        // Only the lower end of the port range is given, which makes the range that single port.
        return expression("redir", [&] {
            mnl_attr_put_u32(message_, NFTA_REDIR_REG_PROTO_MIN, big(NFT_REG_1));
            mnl_attr_put_u32(message_, NFTA_REDIR_FLAGS, big(NF_NAT_RANGE_PROTO_SPECIFIED));
        });
    }
    // To the socket on the port loaded before, at the address of the
    // interface the datagram came in through (loopback's own).
    Expressions& transparentToPort() {
        // No address is given, so the family can stay unspecified and one rule serves IPv4 and
        // IPv6.
        return expression("tproxy", [&] {
            mnl_attr_put_u32(message_, NFTA_TPROXY_FAMILY, big(NFPROTO_UNSPEC));
            mnl_attr_put_u32(message_, NFTA_TPROXY_REG_PORT, big(NFT_REG_1));
        });
    }

private:
    // Wraps what `fill` writes as a list element holding a name and its data. The inner nest is
    // closed before the outer one, because closing fixes a nest's length at the message's current
    // end. The kernel evaluates expressions in the order they are added.
    template <class Fill>
    Expressions& expression(const char* name, Fill fill) {
        auto* element = mnl_attr_nest_start(message_, NFTA_LIST_ELEM);
        mnl_attr_put_strz(message_, NFTA_EXPR_NAME, name);
        auto* data = mnl_attr_nest_start(message_, NFTA_EXPR_DATA);
        fill();
        mnl_attr_nest_end(message_, data);
        mnl_attr_nest_end(message_, element);
        return *this;
    }
    // The value's type decides how many bytes are written and compared. A protocol must therefore
    // be a `std::uint8_t`: passed as an int it would be compared over four bytes, not one.
    template <class Value>
    void data(std::uint16_t type, const Value& value) {
        auto* nest = mnl_attr_nest_start(message_, type);
        mnl_attr_put(message_, NFTA_DATA_VALUE, sizeof value, &value);
        mnl_attr_nest_end(message_, nest);
    }

    nlmsghdr* message_;
    nlattr* list_;
};

// The signed priority travels as its two's complement bits: -100 goes out as 0xFFFFFF9C. With the
// accept policy, a packet that matches no rule simply goes on.
void addChain(Batch& batch, const char* name, const char* type, std::uint32_t hook, int priority) {
    auto* message = batch.message(NFT_MSG_NEWCHAIN, NLM_F_CREATE);
    // A terminated string is needed here; the name is a view of a whole literal, so its data ends
    // in a zero.
    mnl_attr_put_strz(message, NFTA_CHAIN_TABLE, diversionTableName.data());
    mnl_attr_put_strz(message, NFTA_CHAIN_NAME, name);
    auto* nest = mnl_attr_nest_start(message, NFTA_CHAIN_HOOK);
    mnl_attr_put_u32(message, NFTA_HOOK_HOOKNUM, big(hook));
    mnl_attr_put_u32(message, NFTA_HOOK_PRIORITY, big(static_cast<std::uint32_t>(priority)));
    mnl_attr_nest_end(message, nest);
    mnl_attr_put_strz(message, NFTA_CHAIN_TYPE, type);
    mnl_attr_put_u32(message, NFTA_CHAIN_POLICY, big(NF_ACCEPT));
    batch.next();
}

// Appending keeps the rules in the order of the calls. `fill` runs before this returns, so it may
// capture the caller's locals by reference.
template <class Fill>
void addRule(Batch& batch, const char* chain, Fill fill) {
    auto* message = batch.message(NFT_MSG_NEWRULE, NLM_F_CREATE | NLM_F_APPEND);
    mnl_attr_put_strz(message, NFTA_RULE_TABLE, diversionTableName.data());
    mnl_attr_put_strz(message, NFTA_RULE_CHAIN, chain);
    Expressions expressions(message);
    fill(expressions);
    expressions.end();
    batch.next();
}

// Port 443 of the protocol, leaving the proxy's own traffic out.
Expressions& outboundHttps(Expressions& expressions, std::uint8_t protocol) {
    // Matches protocol and port alone; the mark checks are added by the callers. The protocol
    // comes first because the port's place is meaningful only once the header is known to be TCP
    // or UDP.
    return expressions.meta(NFT_META_L4PROTO)
        .compare(NFT_CMP_EQ, protocol)
        .destinationPort()
        .compare(NFT_CMP_EQ, htons(httpsPort));
}

void fillDiversion(Batch& batch, std::uint16_t port) {
    // Exclusive creation makes a table already there an error, which undoes the whole batch,
    // instead of adding a second set of rules to it.
    auto* table = batch.message(NFT_MSG_NEWTABLE, NLM_F_CREATE | NLM_F_EXCL);
    mnl_attr_put_strz(table, NFTA_TABLE_NAME, diversionTableName.data());
    mnl_attr_put_u32(table, NFTA_TABLE_FLAGS, big(NFT_TABLE_F_OWNER));
    batch.next();

    // Both users of the port read it from the register in network order: 8443 (0x20FB) must lie
    // there as the bytes 20 FB.
    const std::uint16_t listener = htons(port);
    addChain(batch, "redirect", "nat", NF_INET_LOCAL_OUT, natPriority);
    // The mark check keeps the proxy's own connections to servers from being turned back into the
    // proxy, which would loop.
    addRule(batch, "redirect", [&](Expressions& rule) {
        outboundHttps(rule, IPPROTO_TCP)
            .meta(NFT_META_MARK)
            .compare(NFT_CMP_NEQ, upstreamMark)
            .load(listener)
            .redirectToPort();
    });
    // A route chain: the mark it sets sends the datagram through routing
    // again, to the table that delivers it locally.
    addChain(batch, "mark", "route", NF_INET_LOCAL_OUT, beforeManglePriority);
    // The mark is compared before `divertMark` is loaded, since both use the one register.
    addRule(batch, "mark", [&](Expressions& rule) {
        outboundHttps(rule, IPPROTO_UDP)
            .meta(NFT_META_MARK)
            .compare(NFT_CMP_NEQ, upstreamMark)
            .load(divertMark)
            .setMeta(NFT_META_MARK);
    });
    // A program's first SYN waits for the proxy's own connection; the
    // proxy's own SYNs go on.
    addChain(batch, "hold", "filter", NF_INET_LOCAL_OUT, holdPriority);
    addRule(batch, "hold", [&](Expressions& rule) {
        outboundHttps(rule, IPPROTO_TCP)
            .transportByte(tcpFlagsOffset)
            .mask(synAndAck)
            .compare(NFT_CMP_EQ, synAlone)
            .meta(NFT_META_MARK)
            .compare(NFT_CMP_NEQ, upstreamMark)
            // Refused by the content filter already: no server is to hear
            // of a connection it denied.
            .compare(NFT_CMP_NEQ, netfilter_filter::rejectMark)
            .queueBypassing(heldConnectionQueue);
    });
    addChain(batch, "answer", "filter", NF_INET_LOCAL_OUT, answerPriority);
    // Runs after the hold chain, so a mark given to a SYN while it was queued there is seen here.
    // Marks are compared whole, without a mask: one with extra bits set matches none of these
    // rules.
    addRule(batch, "answer", [&](Expressions& rule) {
        rule.meta(NFT_META_L4PROTO)
            .compare(NFT_CMP_EQ, std::uint8_t{IPPROTO_TCP})
            .meta(NFT_META_MARK)
            .compare(NFT_CMP_EQ, refusedMark)
            .rejectWithReset();
    });
    for (const auto& [mark, code] : {std::pair{hostUnreachableMark, NFT_REJECT_ICMPX_HOST_UNREACH},
                                     std::pair{networkUnreachableMark, NFT_REJECT_ICMPX_NO_ROUTE},
                                     std::pair{prohibitedMark, NFT_REJECT_ICMPX_ADMIN_PROHIBITED}}) {
        addRule(batch, "answer", [&](Expressions& rule) {
            rule.meta(NFT_META_MARK).compare(NFT_CMP_EQ, mark).rejectUnreachable(static_cast<std::uint8_t>(code));
        });
    }
    addChain(batch, "divert", "filter", NF_INET_PRE_ROUTING, beforeManglePriority);
    addRule(batch, "divert", [&](Expressions& rule) {
        // The kernel holds interface names zero-padded to IFNAMSIZ. Comparing the full padded
        // array matches exactly "lo", not a longer name that begins with it.
        std::array<char, IFNAMSIZ> loopback{"lo"};
        rule.meta(NFT_META_IIFNAME).compare(NFT_CMP_EQ, loopback);
        outboundHttps(rule, IPPROTO_UDP)
            .meta(NFT_META_MARK)
            .compare(NFT_CMP_EQ, divertMark)
            .load(listener)
            .transparentToPort();
    });
}

paths::UniqueFd netfilterSocketIn(int networkNamespace) {
    // Written by the helper thread and read here after the join, which also keeps the reference
    // valid while that thread runs. The descriptor stays bound to its namespace whichever thread
    // uses it later.
    paths::UniqueFd made;
    // The socket belongs to the namespace of the thread that opens it.
    netfilter_filter::threadInNamespace(networkNamespace, "bf-proxy-nft", [&] {
        made = paths::UniqueFd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER));
    }).join();
    if (!made) return made;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // The kernel answers within moments; a bound wait keeps a wedged kernel
    // from hanging the start.
    const timeval patience{.tv_sec = 5, .tv_usec = 0};
    if (::bind(made.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::setsockopt(made.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience) != 0) {
        return {};
    }
    return made;
}

// Every acknowledgement, or the first error the kernel reported.
int awaitAcknowledgements(int socket, int expected) {
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    while (expected > 0) {
        const ssize_t size = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (size < 0) return errno;
        // One read may bring several acknowledgements, so the messages in it are walked until the
        // remaining length runs out.
        int length = static_cast<int>(size);
        for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data()); mnl_nlmsg_ok(message, length);
             message = mnl_nlmsg_next(message, &length)) {
            if (message->nlmsg_type != NLMSG_ERROR) continue;
            const auto* answer = static_cast<const nlmsgerr*>(mnl_nlmsg_get_payload(message));
            // An error message with code 0 is an acknowledgement. Otherwise the kernel sends a
            // negated errno: -17 comes back as 17, EEXIST. A wait that runs out returns EAGAIN
            // from the read above.
            if (answer->error != 0) return -answer->error;
            --expected;
        }
    }
    return 0;
}

}  // namespace

std::optional<OwnedDiversionTable> OwnedDiversionTable::install(int networkNamespace, std::uint16_t port,
                                                                std::string& whyNot) {
    auto owner = netfilterSocketIn(networkNamespace);
    if (!owner) {
        whyNot = "The redirect into the proxy could not be installed (no netlink socket for nftables: " +
                 std::string(std::strerror(errno)) + ").";
        return std::nullopt;
    }
    Batch batch;
    fillDiversion(batch, port);
    const auto [bytes, size] = batch.finish();
    int error = 0;
    if (::send(owner.get(), bytes, size, 0) < 0) {
        error = errno;
    } else {
        error = awaitAcknowledgements(owner.get(), batch.requests());
    }
    // Returning here closes the socket. Should the kernel have installed the table with just its
    // answers failing to arrive in time, the table goes with it.
    if (error != 0) {
        whyNot = "The redirect into the proxy could not be installed (nftables refused: " +
                 std::string(std::strerror(error)) + ").";
        return std::nullopt;
    }
    return OwnedDiversionTable(std::move(owner));
}

std::optional<bool> diversionTablePresent() {
    paths::UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER));
    if (!socket) return std::nullopt;
    std::vector<char> request(MNL_SOCKET_BUFFER_SIZE);
    auto* message = mnl_nlmsg_put_header(request.data());
    message->nlmsg_type = (NFNL_SUBSYS_NFTABLES << 8) | NFT_MSG_GETTABLE;
    message->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    auto* generic = static_cast<nfgenmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(nfgenmsg)));
    generic->nfgen_family = NFPROTO_INET;
    generic->version = NFNETLINK_V0;
    mnl_attr_put_strz(message, NFTA_TABLE_NAME, diversionTableName.data());
    const timeval patience{.tv_sec = 5, .tv_usec = 0};
    (void)::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (::send(socket.get(), message, message->nlmsg_len, 0) < 0) return std::nullopt;
    std::vector<char> answer(MNL_SOCKET_BUFFER_SIZE);
    const ssize_t size = ::recv(socket.get(), answer.data(), answer.size(), 0);
    // The cast keeps the comparison signed: a failed read's -1 would otherwise become a huge
    // unsigned number and pass as a full reply.
    if (size < static_cast<ssize_t>(sizeof(nlmsghdr))) return std::nullopt;
    const auto* reply = reinterpret_cast<const nlmsghdr*>(answer.data());
    // For a table that exists, the first reply is its description, not an error message, and that
    // settles the question without reading the acknowledgement after it.
    if (reply->nlmsg_type != NLMSG_ERROR) return true;
    const int error = -static_cast<const nlmsgerr*>(mnl_nlmsg_get_payload(reply))->error;
    if (error == ENOENT) return false;
    // Any other error, such as a lack of permission, says nothing about the table, so the answer
    // is absent and not false.
    return error == 0 ? std::optional(true) : std::nullopt;
}

}  // namespace brackenfold::platform::linux_transparent_proxy
