#include "platform/linux_code_identity/socket_origins.hpp"

#include <fcntl.h>
#include <linux/bpf.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace brackenfold::platform::linux_code_identity {
namespace {

// Sockets remembered per map; the least recently noted go first. A socket is
// looked up within moments of its first packet, so only a burst of this many
// new sockets in those moments could push one out, and then the owner is
// searched for in procfs instead.
constexpr std::uint32_t socketsRemembered = 32768;

// What the programs store under a cookie: bpf_get_current_pid_tgid() (the
// process id in the upper half) and bpf_ktime_get_boot_ns().
struct NotedEvent {
    std::uint64_t pidTgid = 0;
    std::uint64_t bootTimeNs = 0;
};

long bpf(int command, bpf_attr& attributes) {
    return ::syscall(__NR_bpf, command, &attributes, sizeof attributes);
}

std::string failure(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

paths::UniqueFd createMap() {
    bpf_attr attributes{};
    attributes.map_type = BPF_MAP_TYPE_LRU_HASH;
    attributes.key_size = sizeof(std::uint64_t);
    attributes.value_size = sizeof(NotedEvent);
    attributes.max_entries = socketsRemembered;
    attributes.map_flags = 0;
    return paths::UniqueFd(static_cast<int>(bpf(BPF_MAP_CREATE, attributes)));
}

constexpr bpf_insn instruction(std::uint8_t code, std::uint8_t destination, std::uint8_t source, std::int16_t offset,
                               std::int32_t immediate) {
    bpf_insn made{};
    made.code = code;
    made.dst_reg = destination & 0x0f;
    made.src_reg = source & 0x0f;
    made.off = offset;
    made.imm = immediate;
    return made;
}

constexpr bpf_insn call(std::int32_t helper) { return instruction(BPF_JMP | BPF_CALL, 0, 0, 0, helper); }
constexpr bpf_insn storeR0(std::int16_t stackOffset) {
    return instruction(BPF_STX | BPF_MEM | BPF_DW, BPF_REG_10, BPF_REG_0, stackOffset, 0);
}
constexpr bpf_insn stackPointer(std::uint8_t destination, std::int32_t offset) {
    return instruction(BPF_ALU64 | BPF_ADD | BPF_K, destination, 0, 0, offset);
}

// The one program, for every hook: note the current process and the time
// under the socket's cookie, and let the call go on. Its first argument
// is the hook's context, which bpf_get_socket_cookie takes for both the
// socket-creation and the address hooks.
std::array<bpf_insn, 16> notingProgram(int map) {
    constexpr std::int16_t key = -8;
    constexpr std::int16_t value = -24;  // pidTgid at -24, bootTimeNs at -16
    return {
        call(BPF_FUNC_get_socket_cookie),
        storeR0(key),
        call(BPF_FUNC_get_current_pid_tgid),
        storeR0(value),
        call(BPF_FUNC_ktime_get_boot_ns),
        storeR0(value + 8),
        instruction(BPF_LD | BPF_DW | BPF_IMM, BPF_REG_1, BPF_PSEUDO_MAP_FD, 0, map),
        instruction(0, 0, 0, 0, 0),
        instruction(BPF_ALU64 | BPF_MOV | BPF_X, BPF_REG_2, BPF_REG_10, 0, 0),
        stackPointer(BPF_REG_2, key),
        instruction(BPF_ALU64 | BPF_MOV | BPF_X, BPF_REG_3, BPF_REG_10, 0, 0),
        stackPointer(BPF_REG_3, value),
        instruction(BPF_ALU64 | BPF_MOV | BPF_K, BPF_REG_4, 0, 0, BPF_ANY),
        call(BPF_FUNC_map_update_elem),
        instruction(BPF_ALU64 | BPF_MOV | BPF_K, BPF_REG_0, 0, 0, 1),
        instruction(BPF_JMP | BPF_EXIT, 0, 0, 0, 0),
    };
}

paths::UniqueFd loadProgram(bpf_prog_type type, bpf_attach_type attachType, int map) {
    const auto program = notingProgram(map);
    static constexpr char license[] = "GPL";
    bpf_attr attributes{};
    attributes.prog_type = type;
    attributes.expected_attach_type = attachType;
    attributes.insns = reinterpret_cast<std::uintptr_t>(program.data());
    attributes.insn_cnt = program.size();
    attributes.license = reinterpret_cast<std::uintptr_t>(license);
    return paths::UniqueFd(static_cast<int>(bpf(BPF_PROG_LOAD, attributes)));
}

paths::UniqueFd link(int program, int cgroup, bpf_attach_type attachType) {
    bpf_attr attributes{};
    attributes.link_create.prog_fd = static_cast<std::uint32_t>(program);
    attributes.link_create.target_fd = static_cast<std::uint32_t>(cgroup);
    attributes.link_create.attach_type = attachType;
    return paths::UniqueFd(static_cast<int>(bpf(BPF_LINK_CREATE, attributes)));
}

// The root of the cgroup2 hierarchy as this process sees it mounted.
std::optional<std::string> cgroupRoot() {
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        const auto separator = line.find(" - ");
        if (separator == std::string::npos) continue;
        std::istringstream after(line.substr(separator + 3));
        std::string type;
        after >> type;
        if (type != "cgroup2") continue;
        std::istringstream before(line.substr(0, separator));
        std::string id, parent, device, root, mountPoint;
        before >> id >> parent >> device >> root >> mountPoint;
        if (root == "/" && mountPoint.find('\\') == std::string::npos) return mountPoint;
    }
    return std::nullopt;
}

std::optional<SocketEvent> lookUp(int map, std::uint64_t cookie) {
    NotedEvent noted;
    bpf_attr attributes{};
    attributes.map_fd = static_cast<std::uint32_t>(map);
    attributes.key = reinterpret_cast<std::uintptr_t>(&cookie);
    attributes.value = reinterpret_cast<std::uintptr_t>(&noted);
    if (bpf(BPF_MAP_LOOKUP_ELEM, attributes) != 0) return std::nullopt;
    return SocketEvent{.pid = static_cast<std::int32_t>(noted.pidTgid >> 32), .bootTimeNs = noted.bootTimeNs};
}

}  // namespace

std::variant<SocketOrigins, std::string> SocketOrigins::attach() {
    const auto root = cgroupRoot();
    if (!root) return std::string("no cgroup2 hierarchy is mounted");
    paths::UniqueFd cgroup(::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!cgroup) return failure("the cgroup2 hierarchy cannot be opened");
    paths::UniqueFd created = createMap();
    paths::UniqueFd connected = createMap();
    if (!created || !connected) return failure("no eBPF map can be made");

    struct Hook {
        bpf_prog_type type;
        bpf_attach_type attachType;
        int map;
    };
    const Hook hooks[] = {
        {BPF_PROG_TYPE_CGROUP_SOCK, BPF_CGROUP_INET_SOCK_CREATE, created.get()},
        {BPF_PROG_TYPE_CGROUP_SOCK_ADDR, BPF_CGROUP_INET4_CONNECT, connected.get()},
        {BPF_PROG_TYPE_CGROUP_SOCK_ADDR, BPF_CGROUP_INET6_CONNECT, connected.get()},
        {BPF_PROG_TYPE_CGROUP_SOCK_ADDR, BPF_CGROUP_UDP4_SENDMSG, connected.get()},
        {BPF_PROG_TYPE_CGROUP_SOCK_ADDR, BPF_CGROUP_UDP6_SENDMSG, connected.get()},
    };
    std::vector<paths::UniqueFd> attached;
    for (const auto& hook : hooks) {
        const paths::UniqueFd program = loadProgram(hook.type, hook.attachType, hook.map);
        if (!program) return failure("the eBPF program was refused");
        paths::UniqueFd linked = link(program.get(), cgroup.get(), hook.attachType);
        if (!linked) return failure("the eBPF program cannot be attached to the cgroup hierarchy");
        attached.push_back(std::move(linked));
    }
    return SocketOrigins(std::move(created), std::move(connected), std::move(attached));
}

SocketOrigin SocketOrigins::originOf(std::uint64_t cookie) const {
    return SocketOrigin{.created = lookUp(created_.get(), cookie), .connected = lookUp(connected_.get(), cookie)};
}

std::uint64_t ticksAt(const SocketEvent& event) {
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const std::uint64_t nanosecondsPerTick = 1'000'000'000ull / static_cast<std::uint64_t>(std::max(ticksPerSecond, 1L));
    return event.bootTimeNs / nanosecondsPerTick;
}

// Both sides rounded down to the tick, so this never refuses the process
// itself.
bool startedBy(std::uint64_t startTicks, const SocketEvent& event) { return startTicks <= ticksAt(event); }

}  // namespace brackenfold::platform::linux_code_identity
