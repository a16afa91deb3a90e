#include "platform/linux_code_identity/socket_owner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

namespace brackenfold::platform::linux_code_identity {
namespace {

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

std::size_t netlinkAlign(std::size_t length) { return (length + NLMSG_ALIGNTO - 1) & ~std::size_t{NLMSG_ALIGNTO - 1}; }

void copyAddress(__be32 (&to)[4], const std::array<std::uint8_t, 16>& address) {
    std::memcpy(to, address.data(), sizeof to);
}

std::optional<std::int32_t> processIdOfName(const char* name) {
    std::int32_t pid = 0;
    const char* end = name + std::strlen(name);
    const auto [last, error] = std::from_chars(name, end, pid);
    if (error != std::errc{} || last != end || pid <= 0) return std::nullopt;
    return pid;
}

// Process ids in /proc, newest first as far as the order of ids tells: the
// sender of a fresh connection is more often a young process.
std::vector<std::int32_t> processIds() {
    std::vector<std::int32_t> pids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return pids;
    while (const dirent* entry = ::readdir(proc)) {
        if (const auto pid = processIdOfName(entry->d_name)) pids.push_back(*pid);
    }
    ::closedir(proc);
    std::sort(pids.begin(), pids.end(), std::greater<>());
    return pids;
}

std::optional<ProcessInstance> instanceHolding(const ProcessDirectory& process, std::uint64_t inode) {
    if (!holdsSocket(process, inode)) return std::nullopt;
    // Read through the same directory: still the process that held it.
    const auto started = process.startTime();
    if (!started) return std::nullopt;
    return ProcessInstance{process.pid(), *started};
}

}  // namespace

inet_diag_req_v2 socketDiagRequest(const SocketEndpoints& endpoints) {
    inet_diag_req_v2 request{};
    request.sdiag_family = static_cast<std::uint8_t>(endpoints.family);
    request.sdiag_protocol = static_cast<std::uint8_t>(endpoints.protocol);
    request.idiag_states = ~0u;
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    const bool swapped = endpoints.protocol == IPPROTO_UDP;
    request.id.idiag_sport = htons(swapped ? endpoints.remotePort : endpoints.localPort);
    request.id.idiag_dport = htons(swapped ? endpoints.localPort : endpoints.remotePort);
    copyAddress(request.id.idiag_src, swapped ? endpoints.remoteAddress : endpoints.localAddress);
    copyAddress(request.id.idiag_dst, swapped ? endpoints.localAddress : endpoints.remoteAddress);
    return request;
}

std::optional<std::uint64_t> socketInodeOfLink(std::string_view linkText) {
    constexpr std::string_view prefix = "socket:[";
    if (!linkText.starts_with(prefix) || !linkText.ends_with(']')) return std::nullopt;
    const std::string_view digits = linkText.substr(prefix.size(), linkText.size() - prefix.size() - 1);
    std::uint64_t inode = 0;
    const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
    if (error != std::errc{} || last != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return inode;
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

std::optional<SocketIdentity> SocketDiagnostics::find(const SocketEndpoints& endpoints) {
    DiagRequest message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = ++sequence_;
    message.request = socketDiagRequest(endpoints);

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink_.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        return std::nullopt;
    }

    alignas(nlmsghdr) std::array<std::uint8_t, 8192> buffer{};
    while (true) {
        const ssize_t received = ::recv(netlink_.get(), buffer.data(), buffer.size(), 0);
        if (received <= 0) return std::nullopt;
        const auto size = static_cast<std::size_t>(received);
        std::size_t at = 0;
        while (at + sizeof(nlmsghdr) <= size) {
            nlmsghdr header{};
            std::memcpy(&header, buffer.data() + at, sizeof header);
            if (header.nlmsg_len < sizeof header || header.nlmsg_len > size - at) break;
            // Answers to earlier lookups that timed out are passed over.
            if (header.nlmsg_seq == sequence_) {
                if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;
                if (header.nlmsg_len < netlinkAlign(sizeof(nlmsghdr)) + sizeof(inet_diag_msg)) return std::nullopt;
                inet_diag_msg reply{};
                std::memcpy(&reply, buffer.data() + at + netlinkAlign(sizeof(nlmsghdr)), sizeof reply);
                if (reply.idiag_inode == 0) return std::nullopt;
                return SocketIdentity{.inode = reply.idiag_inode, .uid = reply.idiag_uid};
            }
            at += netlinkAlign(header.nlmsg_len);
        }
    }
}

bool holdsSocket(const ProcessDirectory& process, std::uint64_t inode) {
    const int descriptors = ::openat(process.descriptor(), "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptors < 0) return false;
    DIR* listing = ::fdopendir(descriptors);
    if (listing == nullptr) {
        ::close(descriptors);
        return false;
    }
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    std::array<char, 64> link{};
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        const ssize_t length = ::readlinkat(descriptors, entry->d_name, link.data(), link.size());
        if (length > 0 && std::string_view(link.data(), static_cast<std::size_t>(length)) == wanted) {
            found = true;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

std::optional<ProcessInstance> SocketOwnerFinder::ownerOf(std::uint64_t inode, std::optional<std::uint32_t> uid) {
    if (inode == 0) return std::nullopt;
    if (auto owner = searchRecent(inode, recentCapacity_)) return owner;
    return searchAll(inode, uid);
}

std::optional<ProcessInstance> SocketOwnerFinder::recentOwnerOf(std::uint64_t inode, std::size_t count) {
    if (inode == 0) return std::nullopt;
    return searchRecent(inode, count);
}

std::optional<ProcessInstance> SocketOwnerFinder::searchRecent(std::uint64_t inode, std::size_t count) {
    std::vector<std::shared_ptr<const ProcessDirectory>> candidates;
    {
        const std::lock_guard lock(mutex_);
        candidates.assign(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(std::min(count, recent_.size())));
    }
    for (const auto& process : candidates) {
        if (auto owner = instanceHolding(*process, inode)) {
            remember(process);
            return owner;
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
        if (uid && opened->ownerUid() != uid) {
            others.push_back(pid);
            continue;
        }
        if (auto owner = instanceHolding(*opened, inode)) {
            remember(std::make_shared<const ProcessDirectory>(std::move(*opened)));
            return owner;
        }
    }
    for (const std::int32_t pid : others) {
        auto opened = ProcessDirectory::open(pid);
        if (!opened) continue;
        if (auto owner = instanceHolding(*opened, inode)) {
            remember(std::make_shared<const ProcessDirectory>(std::move(*opened)));
            return owner;
        }
    }
    return std::nullopt;
}

void SocketOwnerFinder::remember(std::shared_ptr<const ProcessDirectory> process) {
    const std::lock_guard lock(mutex_);
    std::erase_if(recent_, [&](const auto& known) { return known->pid() == process->pid(); });
    recent_.push_front(std::move(process));
    // A process that has gone only costs a failed open until it ages out.
    while (recent_.size() > recentCapacity_) recent_.pop_back();
}

}  // namespace brackenfold::platform::linux_code_identity
