#include "platform/linux_code_identity/socket_holders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <limits>
#include <string>
#include <string_view>

namespace brackenfold::platform::linux_code_identity {
namespace {

// Descendants looked at per socket at most: a fork bomb costs a bounded
// search, and whatever it hides beyond is no different from a socket
// passed on, which no search of descendants finds either.
constexpr std::size_t descendantsLookedAt = 512;

std::vector<std::int32_t> pidsIn(std::string_view text) {
    std::vector<std::int32_t> pids;
    while (!text.empty()) {
        const auto begin = text.find_first_not_of(" \n");
        if (begin == std::string_view::npos) break;
        text.remove_prefix(begin);
        const auto end = std::min(text.find_first_of(" \n"), text.size());
        std::int32_t pid = 0;
        const auto [last, error] = std::from_chars(text.data(), text.data() + end, pid);
        if (error == std::errc{} && last == text.data() + end && pid > 0) pids.push_back(pid);
        text.remove_prefix(end);
    }
    return pids;
}

// The children of every thread of `process`: a child belongs to the thread
// that forked it. Absent when it has more than `threadLimit` threads.
std::optional<std::vector<std::int32_t>> childrenOf(const ProcessDirectory& process, std::size_t threadLimit) {
    std::vector<std::int32_t> children;
    const int tasks = ::openat(process.descriptor(), "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (tasks < 0) return children;
    DIR* listing = ::fdopendir(tasks);
    if (listing == nullptr) {
        ::close(tasks);
        return children;
    }
    std::vector<std::string> threads;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] != '.') threads.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    if (threads.size() > threadLimit) return std::nullopt;
    for (const auto& thread : threads) {
        const std::string name = "task/" + thread + "/children";
        if (const auto text = process.readFile(name.c_str())) {
            for (const std::int32_t child : pidsIn(*text)) children.push_back(child);
        }
    }
    return children;
}

// Threads and children of a process looked at on the thread that holds the
// packet: a few reads each, about as many as finding the owner took before.
constexpr std::size_t threadsLookedAtAtOnce = 8;
constexpr std::size_t childrenLookedAtAtOnce = 8;

}  // namespace

std::optional<ProcessInstance> instanceAt(std::int32_t pid, const SocketEvent& event) {
    const auto process = ProcessDirectory::open(pid);
    if (!process) return std::nullopt;
    const auto instance = instanceOf(*process);
    if (!instance || !startedBy(instance->startTime, event)) return std::nullopt;
    return instance;
}

SocketHolderFinder::Lead SocketHolderFinder::lead(const SocketIdentity& socket) const {
    Lead found;
    if (!origins_ || socket.cookie == 0) return found;
    found.origin = origins_->originOf(socket.cookie);
    // The last process to connect it, or to send on it to an address; for a
    // socket that never did (a listener), the one that made it.
    for (const auto& event : {found.origin.connected, found.origin.created}) {
        if (!event) continue;
        found.source = instanceAt(event->pid, *event);
        if (found.source) break;
    }
    return found;
}

std::optional<SocketHolders> SocketHolderFinder::quickHolders(const Lead& lead) const {
    // Another process made the socket: whether it still holds it takes a
    // search of its descriptors.
    if (!lead.source || !lead.origin.created || lead.origin.created->pid != lead.source->pid) return std::nullopt;
    const auto process = ProcessDirectory::open(lead.source->pid);
    const auto children = process ? childrenOf(*process, threadsLookedAtAtOnce) : std::nullopt;
    if (!children || children->size() > childrenLookedAtAtOnce) return std::nullopt;
    const std::uint64_t made = ticksAt(*lead.origin.created);
    for (const std::int32_t pid : *children) {
        const auto child = ProcessDirectory::open(pid);
        const auto started = child ? child->startTime() : std::nullopt;
        // Younger than the socket: it may hold a copy.
        if (started && *started >= made) return std::nullopt;
    }
    return SocketHolders{.source = *lead.source};
}

HolderSearch SocketHolderFinder::holders(const SocketIdentity& socket, const Lead& lead) {
    if (!lead.source) {
        if (const auto owner = owners_.ownerOf(socket.inode, socket.uid)) return SocketHolders{.source = *owner};
        const bool aProgramsSocket = lead.origin.created || lead.origin.connected || socket.uid != 0;
        if (aProgramsSocket) return HoldersUnreadable{};
        return NoHoldingProcess{};
    }
    return SocketHolders{.source = *lead.source, .sharing = othersHolding(socket, lead.origin, *lead.source)};
}

HolderSearch SocketHolderFinder::closedSocketHolders(const SocketEndpoints& endpoints,
                                                     std::optional<std::uint32_t> user) const {
    const auto cookie = origins_ ? origins_->lastSentFrom(endpoints) : std::nullopt;
    if (cookie) {
        const Lead found = lead(SocketIdentity{.cookie = *cookie});
        // Nobody else can use a socket that is gone.
        if (found.source) return SocketHolders{.source = *found.source};
        // Still there but unread: no more than a look at its start time here,
        // whatever its threads; one that is only ending sends nothing again.
        for (const auto& event : {found.origin.connected, found.origin.created}) {
            const auto process = event ? ProcessDirectory::open(event->pid) : std::nullopt;
            const auto started = process ? process->startTime() : std::nullopt;
            if (started && startedBy(*started, *event)) return HoldersUnreadable{};
        }
        // Gone too: known by nothing but its process id, like any sender
        // that left before it was read.
        if (found.origin.connected || found.origin.created) return NoHoldingProcess{};
    }
    if (user.value_or(0) != 0) return HoldersUnreadable{};
    return NoHoldingProcess{};
}

std::vector<ProcessInstance> SocketHolderFinder::othersHolding(const SocketIdentity& socket,
                                                               const SocketOrigin& origin,
                                                               const ProcessInstance& source) const {
    std::vector<ProcessInstance> others;
    // Made before the notes began: where copies went cannot be told.
    if (!origin.created) return others;
    const SocketEvent& made = *origin.created;
    const auto holding = [&](const ProcessDirectory& process) -> std::optional<ProcessInstance> {
        if (process.pid() == source.pid || !socketDescriptor(process, socket.inode)) return std::nullopt;
        return instanceOf(process);
    };

    auto maker = ProcessDirectory::open(made.pid);
    const auto makerInstance = maker ? instanceOf(*maker) : std::nullopt;
    if (!makerInstance || !startedBy(makerInstance->startTime, made)) return others;
    if (const auto instance = holding(*maker)) others.push_back(*instance);

    // Only a child forked after the socket was made can have inherited it,
    // and only its descendants from it.
    std::deque<ProcessDirectory> pending;
    pending.push_back(std::move(*maker));
    std::size_t lookedAt = 0;
    while (!pending.empty() && lookedAt < descendantsLookedAt) {
        const ProcessDirectory parent = std::move(pending.front());
        pending.pop_front();
        for (const std::int32_t pid : childrenOf(parent, std::numeric_limits<std::size_t>::max()).value_or(
                 std::vector<std::int32_t>{})) {
            if (++lookedAt > descendantsLookedAt) break;
            auto child = ProcessDirectory::open(pid);
            const auto started = child ? child->startTime() : std::nullopt;
            if (!started || *started < ticksAt(made)) continue;
            if (const auto instance = holding(*child)) others.push_back(*instance);
            pending.push_back(std::move(*child));
        }
    }
    return others;
}

}  // namespace brackenfold::platform::linux_code_identity
