/*
 * Turns the two ends of a connection into the process behind it, in two steps that meet at the
 * socket's inode. A lookup sends one exact request over netlink and waits for the answer bearing
 * its sequence number; echo requests go to the ping-socket lookup instead. The finder then
 * compares the inode with descriptor links in procfs, first among recent owners, then among the
 * processes listed in /proc. Its list of recent owners is shared between threads under a mutex
 * held only to copy or reorder the list, while descriptor links are read outside it.
 */
#include "platform/linux_code_identity/socket_owner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux_code_identity/ping_sockets.hpp"

namespace brackenfold::platform::linux_code_identity {
namespace {

// Sent as one block of bytes. The netlink header is 16 bytes long, already aligned, so the request
// may follow it without padding.
struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

// Rounds up to the next multiple of four, where netlink puts payloads and following messages: 17
// becomes 20, and 20 stays 20. The mask works because the alignment is a power of two.
std::size_t netlinkAlign(std::size_t length) { return (length + NLMSG_ALIGNTO - 1) & ~std::size_t{NLMSG_ALIGNTO - 1}; }

// Whether the kernel's error answer `message`, with `header`, says that no
// socket has the endpoints asked about.
bool noSuchSocket(const std::uint8_t* message, const nlmsghdr& header) {
    // An answer too short to hold the error struct would be read past its end. It counts as not
    // saying "no such socket", so the lookup reports a failure.
    if (header.nlmsg_len < netlinkAlign(sizeof(nlmsghdr)) + sizeof(nlmsgerr)) return false;
    nlmsgerr error{};
    std::memcpy(&error, message + netlinkAlign(sizeof(nlmsghdr)), sizeof error);
    // Netlink carries errors as negated errno values.
    return error.error == -ENOENT;
}

void copyAddress(__be32 (&to)[4], const std::array<std::uint8_t, 16>& address) {
    // Copies 16 bytes for either family. For IPv4 only the first four matter.
    std::memcpy(to, address.data(), sizeof to);
}

std::optional<std::int32_t> processIdOfName(const char* name) {
    std::int32_t pid = 0;
    const char* end = name + std::strlen(name);
    const auto [last, error] = std::from_chars(name, end, pid);
    // Parsing stops at the first character that is no digit, so "12a" is refused by the end check,
    // "self" and an overflowing number by the error, and "0" by the sign check.
    if (error != std::errc{} || last != end || pid <= 0) return std::nullopt;
    return pid;
}

// Process ids in /proc, newest first as far as the order of ids tells: the
// sender of a fresh connection is more often a young process.
std::vector<std::int32_t> processIds() {
    std::vector<std::int32_t> pids;
    DIR* proc = ::opendir("/proc");
    // Without a listing there are no candidates, and the full search ends with no owner.
    if (proc == nullptr) return pids;
    while (const dirent* entry = ::readdir(proc)) {
        if (const auto pid = processIdOfName(entry->d_name)) pids.push_back(*pid);
    }
    ::closedir(proc);
    std::sort(pids.begin(), pids.end(), std::greater<>());
    return pids;
}

// The text of a link to the socket `inode`, as procfs writes it.
struct SocketLinkText {
    explicit SocketLinkText(std::uint64_t inode) {
        // The digits go in behind the space left for the prefix. Of 32 characters 8 are the prefix
        // and one is kept for the bracket, which leaves 23, and a 64-bit number has at most 20
        // digits. Inode 123 gives "socket:[123]", length 12.
        const auto [end, error] = std::to_chars(text.data() + prefix.size(), text.data() + text.size() - 1, inode);
        std::memcpy(text.data(), prefix.data(), prefix.size());
        *end = ']';
        length = static_cast<std::size_t>(end + 1 - text.data());
        (void)error;
    }
    // Points into this object, so the view must not outlive it.
    std::string_view view() const { return {text.data(), length}; }

    static constexpr std::string_view prefix = "socket:[";
    std::array<char, 32> text{};
    std::size_t length = 0;
};

bool linkIs(int directory, const char* name, const SocketLinkText& wanted) {
    std::array<char, 64> link{};
    const ssize_t length = ::readlinkat(directory, name, link.data(), link.size());
    // readlinkat writes no terminator, so the returned length bounds the text. A link cut off at
    // 64 characters cannot match by accident, since the wanted text has at most 29. A descriptor
    // closed meanwhile reads as no match.
    return length > 0 && std::string_view(link.data(), static_cast<std::size_t>(length)) == wanted.view();
}

}  // namespace

inet_diag_req_v2 socketDiagRequest(const SocketEndpoints& endpoints) {
    inet_diag_req_v2 request{};
    request.sdiag_family = static_cast<std::uint8_t>(endpoints.family);
    request.sdiag_protocol = static_cast<std::uint8_t>(endpoints.protocol);
    request.idiag_states = ~0u;
    // Both halves must hold this value, or the kernel compares the cookie as well and rejects the
    // socket that the addresses found.
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    const bool swapped = endpoints.protocol == IPPROTO_UDP || endpoints.protocol == IPPROTO_UDPLITE;
    // Ports are kept in host order and converted here; addresses are already in network order and
    // are copied as they are. A UDP socket on port 40000 talking to port 443 is asked for with
    // source 443 and destination 40000.
    request.id.idiag_sport = htons(swapped ? endpoints.remotePort : endpoints.localPort);
    request.id.idiag_dport = htons(swapped ? endpoints.localPort : endpoints.remotePort);
    copyAddress(request.id.idiag_src, swapped ? endpoints.remoteAddress : endpoints.localAddress);
    copyAddress(request.id.idiag_dst, swapped ? endpoints.localAddress : endpoints.remoteAddress);
    return request;
}

std::optional<std::uint64_t> socketInodeOfLink(std::string_view linkText) {
    constexpr std::string_view prefix = "socket:[";
    if (!linkText.starts_with(prefix) || !linkText.ends_with(']')) return std::nullopt;
    // The prefix ends in '[', so a text that passed both checks has at least nine characters and
    // this length cannot wrap below zero.
    const std::string_view digits = linkText.substr(prefix.size(), linkText.size() - prefix.size() - 1);
    std::uint64_t inode = 0;
    const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
    if (error != std::errc{} || last != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return inode;
}

code_identity::AuditToken auditTokenOf(const ProcessInstance& process) {
    return code_identity::makeAuditToken({
        .pid = process.pid,
        .startTime = process.startTime,
        .executableDevice = process.program.executableDevice,
        .executableInode = process.program.executableInode,
        .mountNamespace = process.program.mountNamespace,
    });
}

std::optional<ProcessInstance> instanceOf(const ProcessDirectory& process) {
    const auto started = process.startTime();
    const auto program = process.programImage();
    // Both reads must succeed: a process that goes away between them yields nothing, not a
    // half-filled instance.
    if (!started || !program) return std::nullopt;
    return ProcessInstance{.pid = process.pid(), .startTime = *started, .program = *program};
}

std::optional<SocketDiagnostics> SocketDiagnostics::open() {
    paths::UniqueFd netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!netlink) return std::nullopt;
    // The kernel answers at once; the timeout only guards against an answer
    // that never comes.
    const timeval timeout{.tv_sec = 1, .tv_usec = 0};
    (void)::setsockopt(netlink.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return SocketDiagnostics(std::move(netlink));
}

SocketLookup SocketDiagnostics::lookUp(const SocketEndpoints& endpoints) {
    if (isEchoRequest(endpoints)) return lookUpPingSocket(endpoints);
    constexpr SocketLookup none{};
    constexpr SocketLookup failed{.failed = true};
    DiagRequest message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    // A new number for each question, so that a late answer to question 1 is not taken for the
    // answer to question 2.
    message.header.nlmsg_seq = ++sequence_;
    message.request = socketDiagRequest(endpoints);

    sockaddr_nl kernel{};
    // The port id stays zero, which addresses the kernel.
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink_.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        return failed;
    }

    alignas(nlmsghdr) std::array<std::uint8_t, 8192> buffer{};
    while (true) {
        const ssize_t received = ::recv(netlink_.get(), buffer.data(), buffer.size(), 0);
        // A timeout ends here too. It applies to each receive, so a stale answer that is passed
        // over starts a new wait.
        if (received <= 0) return failed;
        const auto size = static_cast<std::size_t>(received);
        std::size_t at = 0;
        while (at + sizeof(nlmsghdr) <= size) {
            nlmsghdr header{};
            std::memcpy(&header, buffer.data() + at, sizeof header);
            // The length covers header and payload. One below the header size could keep the loop
            // from advancing, and one beyond the received bytes would lead to reading past them;
            // the rest of the datagram is then dropped.
            if (header.nlmsg_len < sizeof header || header.nlmsg_len > size - at) break;
            // Answers to earlier lookups that timed out are passed over.
            if (header.nlmsg_seq == sequence_) {
                if (header.nlmsg_type == NLMSG_ERROR) return noSuchSocket(buffer.data() + at, header) ? none : failed;
                if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY) return failed;
                if (header.nlmsg_len < netlinkAlign(sizeof(nlmsghdr)) + sizeof(inet_diag_msg)) return failed;
                inet_diag_msg reply{};
                std::memcpy(&reply, buffer.data() + at + netlinkAlign(sizeof(nlmsghdr)), sizeof reply);
                // The kernel did answer, so this is "no socket" and not a failure.
                if (reply.idiag_inode == 0) return none;
                // The cookie comes as two 32-bit halves, low one first: 5 and 1 make 4294967301.
                // The high half is widened before the shift, since shifting a 32-bit value by 32
                // is undefined.
                return {.socket = SocketIdentity{
                            .inode = reply.idiag_inode,
                            .uid = reply.idiag_uid,
                            .cookie = std::uint64_t{reply.id.idiag_cookie[1]} << 32 | reply.id.idiag_cookie[0],
                        }};
            }
            // Padding after the last message may carry this past the end; the loop condition then
            // stops before the remaining size is computed.
            at += netlinkAlign(header.nlmsg_len);
        }
    }
}

std::optional<int> socketDescriptor(const ProcessDirectory& process, std::uint64_t inode) {
    // Opened relative to the process's directory and not by its id, so a reused id cannot lead to
    // another process's descriptors.
    const int descriptors = ::openat(process.descriptor(), "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptors < 0) return std::nullopt;
    // On success the listing owns the descriptor and closedir closes it; only the failure path
    // closes it by hand.
    DIR* listing = ::fdopendir(descriptors);
    if (listing == nullptr) {
        ::close(descriptors);
        return std::nullopt;
    }
    const SocketLinkText wanted(inode);
    std::optional<int> found;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        if (linkIs(descriptors, entry->d_name, wanted)) {
            found = std::atoi(entry->d_name);
            break;
        }
    }
    ::closedir(listing);
    return found;
}

bool descriptorHolds(const ProcessDirectory& process, int descriptor, std::uint64_t inode) {
    if (descriptor < 0) return false;
    std::array<char, 32> name{};
    // Digits start at offset 3 and leave the last byte for the terminator, so descriptor 12
    // becomes "fd/12". One link is read, without listing the directory.
    const auto [end, error] = std::to_chars(name.data() + 3, name.data() + name.size() - 1, descriptor);
    if (error != std::errc{}) return false;
    std::memcpy(name.data(), "fd/", 3);
    *end = '\0';
    return linkIs(process.descriptor(), name.data(), SocketLinkText(inode));
}

std::optional<ProcessInstance> SocketOwnerFinder::ownerOf(std::uint64_t inode, std::optional<std::uint32_t> uid) {
    if (inode == 0) return std::nullopt;
    // The user is not consulted here, since a matching link is proof enough; it only orders the
    // full search.
    if (auto owner = searchRecent(inode, recentCapacity_)) return owner;
    return searchAll(inode, uid);
}

std::optional<ProcessInstance> SocketOwnerFinder::recentOwnerOf(std::uint64_t inode, std::size_t count) {
    if (inode == 0) return std::nullopt;
    return searchRecent(inode, count);
}

std::optional<ProcessInstance> SocketOwnerFinder::searchRecent(std::uint64_t inode, std::size_t count) {
    std::vector<std::shared_ptr<RecentOwner>> candidates;
    {
        const std::lock_guard lock(mutex_);
        // Copying the shared pointers keeps the owners alive even if another thread drops them
        // from the list meanwhile. A count above the list's size takes the whole list.
        candidates.assign(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(std::min(count, recent_.size())));
    }
    // The descriptor each had last, all of them, before any listing: one
    // link read each.
    for (const auto& owner : candidates) {
        // Relaxed order is enough: the number is only a hint, and the link read decides.
        if (descriptorHolds(owner->process, owner->lastDescriptor.load(std::memory_order_relaxed), inode)) {
            remember(owner);
            return instanceOf(owner->process);
        }
    }
    // The second round lists every descriptor of each candidate, which costs far more, and stores
    // the number that matched as the next hint.
    for (const auto& owner : candidates) {
        if (const auto descriptor = socketDescriptor(owner->process, inode)) {
            owner->lastDescriptor.store(*descriptor, std::memory_order_relaxed);
            remember(owner);
            return instanceOf(owner->process);
        }
    }
    return std::nullopt;
}

std::optional<ProcessInstance> SocketOwnerFinder::searchAll(std::uint64_t inode, std::optional<std::uint32_t> uid) {
    // Holding every directory open would run into the descriptor limit, so
    // the second round opens the others' directories again.
    std::vector<std::int32_t> others;
    for (const std::int32_t pid : processIds()) {
        auto opened = ProcessDirectory::open(pid);
        if (!opened) continue;
        // Without a user nothing is put off, and a single round covers the whole listing.
        if (uid && opened->ownerUid() != uid) {
            others.push_back(pid);
            continue;
        }
        if (const auto descriptor = socketDescriptor(*opened, inode)) return found(std::move(*opened), *descriptor);
    }
    // A socket's user need not be that of its holder, for instance when the descriptor was passed
    // on, so the others are searched too.
    for (const std::int32_t pid : others) {
        auto opened = ProcessDirectory::open(pid);
        if (!opened) continue;
        if (const auto descriptor = socketDescriptor(*opened, inode)) return found(std::move(*opened), *descriptor);
    }
    return std::nullopt;
}

std::optional<ProcessInstance> SocketOwnerFinder::found(ProcessDirectory process, int descriptor) {
    // Read through the same directory: still the process that held it.
    const auto instance = instanceOf(process);
    if (!instance) return std::nullopt;
    remember(std::make_shared<RecentOwner>(std::move(process), descriptor));
    return instance;
}

void SocketOwnerFinder::remember(std::shared_ptr<RecentOwner> owner) {
    const std::lock_guard lock(mutex_);
    // Compares pointers: the usual repeat hit leaves the list as it is.
    if (!recent_.empty() && recent_.front() == owner) return;
    // Keeps one entry per process id. It drops this owner's old place, or an entry left under the
    // same id, before the push: A, B, C becomes C, A, B when C is remembered.
    std::erase_if(recent_, [&](const auto& known) { return known->process.pid() == owner->process.pid(); });
    recent_.push_front(std::move(owner));
    // A process that has gone only costs a failed read until it ages out.
    while (recent_.size() > recentCapacity_) recent_.pop_back();
}

}  // namespace brackenfold::platform::linux_code_identity
