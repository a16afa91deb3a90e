#include "platform/linux_code_identity/socket_origins.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/bpf.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>

#include "platform/linux_code_identity/socket_owner.hpp"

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

// What the sending programs store a socket's cookie under: the protocol,
// the local port (host order), the remote port as the hook gives it (network
// order in the low half) and the remote address, an IPv4 one mapped into
// IPv6 as a dual-stack socket names it.
struct SentFromKey {
    std::uint32_t protocol = 0;
    std::uint32_t localPort = 0;
    std::uint32_t remotePort = 0;
    std::uint32_t unused = 0;
    std::array<std::uint8_t, 16> remoteAddress{};
};
static_assert(sizeof(SentFromKey) == 32);

paths::UniqueFd createMap(std::uint32_t keySize, std::uint32_t valueSize) {
    bpf_attr attributes{};
    attributes.map_type = BPF_MAP_TYPE_LRU_HASH;
    attributes.key_size = keySize;
    attributes.value_size = valueSize;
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

// Stores what lies at `value` under what lies at `key` (both offsets from
// the frame pointer) in `map`.
std::array<bpf_insn, 8> mapUpdate(int map, std::int16_t key, std::int16_t value) {
    return {
        instruction(BPF_LD | BPF_DW | BPF_IMM, BPF_REG_1, BPF_PSEUDO_MAP_FD, 0, map),
        instruction(0, 0, 0, 0, 0),
        instruction(BPF_ALU64 | BPF_MOV | BPF_X, BPF_REG_2, BPF_REG_10, 0, 0),
        stackPointer(BPF_REG_2, key),
        instruction(BPF_ALU64 | BPF_MOV | BPF_X, BPF_REG_3, BPF_REG_10, 0, 0),
        stackPointer(BPF_REG_3, value),
        instruction(BPF_ALU64 | BPF_MOV | BPF_K, BPF_REG_4, 0, 0, BPF_ANY),
        call(BPF_FUNC_map_update_elem),
    };
}

// Lets the call go on.
void appendExit(std::vector<bpf_insn>& program) {
    program.push_back(instruction(BPF_ALU64 | BPF_MOV | BPF_K, BPF_REG_0, 0, 0, 1));
    program.push_back(instruction(BPF_JMP | BPF_EXIT, 0, 0, 0, 0));
}

// The program every hook runs first: note the current process and the time
// under the socket's cookie, and let the call go on. Its first argument
// is the hook's context, which bpf_get_socket_cookie takes for both the
// socket-creation and the address hooks.
std::vector<bpf_insn> notingProgram(int map) {
    constexpr std::int16_t key = -8;
    constexpr std::int16_t value = -24;  // pidTgid at -24, bootTimeNs at -16
    std::vector<bpf_insn> program{
        call(BPF_FUNC_get_socket_cookie),
        storeR0(key),
        call(BPF_FUNC_get_current_pid_tgid),
        storeR0(value),
        call(BPF_FUNC_ktime_get_boot_ns),
        storeR0(value + 8),
    };
    const auto update = mapUpdate(map, key, value);
    program.insert(program.end(), update.begin(), update.end());
    appendExit(program);
    return program;
}

constexpr bpf_insn load32(std::uint8_t destination, std::uint8_t source, std::int16_t offset) {
    return instruction(BPF_LDX | BPF_MEM | BPF_W, destination, source, offset, 0);
}
constexpr bpf_insn store32(std::int16_t stackOffset, std::uint8_t source) {
    return instruction(BPF_STX | BPF_MEM | BPF_W, BPF_REG_10, source, stackOffset, 0);
}
constexpr bpf_insn store32Immediate(std::int16_t stackOffset, std::int32_t value) {
    return instruction(BPF_ST | BPF_MEM | BPF_W, BPF_REG_10, 0, stackOffset, value);
}

// For the address hooks: note the socket's cookie under the ends a packet
// it sends will carry (SentFromKey), once the socket has its local port: a
// datagram sent to an address binds it first, a connect only when it was
// bound before. So a socket closed right after sending is still found.
std::vector<bpf_insn> sentFromProgram(int map, bool ipv6) {
    constexpr std::int16_t key = -40;
    constexpr std::int16_t address = key + 16;
    constexpr std::int16_t value = -8;
    // Offsets in struct bpf_sock_addr and struct bpf_sock.
    constexpr std::int16_t userIp4 = 4, userIp6 = 8, userPort = 24, protocol = 36, sock = 64, sourcePort = 44;
    std::vector<bpf_insn> program{
        instruction(BPF_ALU64 | BPF_MOV | BPF_X, BPF_REG_6, BPF_REG_1, 0, 0),
        instruction(BPF_LDX | BPF_MEM | BPF_DW, BPF_REG_7, BPF_REG_6, sock, 0),
        load32(BPF_REG_2, BPF_REG_7, sourcePort),
        instruction(BPF_JMP | BPF_JEQ | BPF_K, BPF_REG_2, 0, 0, 0),  // offset set below
        store32(key + 4, BPF_REG_2),
        load32(BPF_REG_2, BPF_REG_6, protocol),
        store32(key, BPF_REG_2),
        load32(BPF_REG_2, BPF_REG_6, userPort),
        store32(key + 8, BPF_REG_2),
        store32Immediate(key + 12, 0),
    };
    const std::size_t unbound = 3;
    if (ipv6) {
        for (std::int16_t word = 0; word < 4; ++word) {
            program.push_back(load32(BPF_REG_2, BPF_REG_6, static_cast<std::int16_t>(userIp6 + 4 * word)));
            program.push_back(store32(static_cast<std::int16_t>(address + 4 * word), BPF_REG_2));
        }
    } else {
        program.push_back(store32Immediate(address, 0));
        program.push_back(store32Immediate(address + 4, 0));
        // ::ffff:0:0/96, the bytes 00 00 ff ff read as one word here.
        std::uint32_t mapped = 0;
        const std::array<std::uint8_t, 4> mappedBytes{0, 0, 0xff, 0xff};
        std::memcpy(&mapped, mappedBytes.data(), sizeof mapped);
        program.push_back(store32Immediate(address + 8, static_cast<std::int32_t>(mapped)));
        program.push_back(load32(BPF_REG_2, BPF_REG_6, userIp4));
        program.push_back(store32(address + 12, BPF_REG_2));
    }
    program.push_back(instruction(BPF_ALU64 | BPF_MOV | BPF_X, BPF_REG_1, BPF_REG_6, 0, 0));
    program.push_back(call(BPF_FUNC_get_socket_cookie));
    program.push_back(storeR0(value));
    const auto update = mapUpdate(map, key, value);
    program.insert(program.end(), update.begin(), update.end());
    program[unbound].off = static_cast<std::int16_t>(program.size() - unbound - 1);
    appendExit(program);
    return program;
}

paths::UniqueFd loadProgram(bpf_prog_type type, bpf_attach_type attachType, std::span<const bpf_insn> program) {
    static constexpr char license[] = "GPL";
    bpf_attr attributes{};
    attributes.prog_type = type;
    attributes.expected_attach_type = attachType;
    attributes.insns = reinterpret_cast<std::uintptr_t>(program.data());
    attributes.insn_cnt = static_cast<std::uint32_t>(program.size());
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
    paths::UniqueFd created = createMap(sizeof(std::uint64_t), sizeof(NotedEvent));
    paths::UniqueFd connected = createMap(sizeof(std::uint64_t), sizeof(NotedEvent));
    paths::UniqueFd sentFrom = createMap(sizeof(SentFromKey), sizeof(std::uint64_t));
    if (!created || !connected || !sentFrom) return failure("no eBPF map can be made");

    struct Hook {
        bpf_prog_type type;
        bpf_attach_type attachType;
        std::vector<bpf_insn> program;
    };
    const Hook hooks[] = {
        {BPF_PROG_TYPE_CGROUP_SOCK, BPF_CGROUP_INET_SOCK_CREATE, notingProgram(created.get())},
        {BPF_PROG_TYPE_CGROUP_SOCK_ADDR, BPF_CGROUP_INET4_CONNECT, notingProgram(connected.get())},
        {BPF_PROG_TYPE_CGROUP_SOCK_ADDR, BPF_CGROUP_INET6_CONNECT, notingProgram(connected.get())},
        {BPF_PROG_TYPE_CGROUP_SOCK_ADDR, BPF_CGROUP_UDP4_SENDMSG, notingProgram(connected.get())},
        {BPF_PROG_TYPE_CGROUP_SOCK_ADDR, BPF_CGROUP_UDP6_SENDMSG, notingProgram(connected.get())},
        {BPF_PROG_TYPE_CGROUP_SOCK_ADDR, BPF_CGROUP_INET4_CONNECT, sentFromProgram(sentFrom.get(), false)},
        {BPF_PROG_TYPE_CGROUP_SOCK_ADDR, BPF_CGROUP_INET6_CONNECT, sentFromProgram(sentFrom.get(), true)},
        {BPF_PROG_TYPE_CGROUP_SOCK_ADDR, BPF_CGROUP_UDP4_SENDMSG, sentFromProgram(sentFrom.get(), false)},
        {BPF_PROG_TYPE_CGROUP_SOCK_ADDR, BPF_CGROUP_UDP6_SENDMSG, sentFromProgram(sentFrom.get(), true)},
    };
    std::vector<paths::UniqueFd> attached;
    for (const auto& hook : hooks) {
        const paths::UniqueFd program = loadProgram(hook.type, hook.attachType, hook.program);
        if (!program) return failure("the eBPF program was refused");
        paths::UniqueFd linked = link(program.get(), cgroup.get(), hook.attachType);
        if (!linked) return failure("the eBPF program cannot be attached to the cgroup hierarchy");
        attached.push_back(std::move(linked));
    }
    return SocketOrigins(std::move(created), std::move(connected), std::move(sentFrom), std::move(attached));
}

SocketOrigin SocketOrigins::originOf(std::uint64_t cookie) const {
    return SocketOrigin{.created = lookUp(created_.get(), cookie), .connected = lookUp(connected_.get(), cookie)};
}

std::optional<std::uint64_t> SocketOrigins::lastSentFrom(const SocketEndpoints& endpoints) const {
    SentFromKey key{.protocol = static_cast<std::uint32_t>(endpoints.protocol),
                    .localPort = endpoints.localPort,
                    .remotePort = htons(endpoints.remotePort)};
    if (endpoints.family == AF_INET) {
        key.remoteAddress[10] = key.remoteAddress[11] = 0xff;
        std::copy_n(endpoints.remoteAddress.begin(), 4, key.remoteAddress.begin() + 12);
    } else {
        key.remoteAddress = endpoints.remoteAddress;
    }
    std::uint64_t cookie = 0;
    bpf_attr attributes{};
    attributes.map_fd = static_cast<std::uint32_t>(sentFrom_.get());
    attributes.key = reinterpret_cast<std::uintptr_t>(&key);
    attributes.value = reinterpret_cast<std::uintptr_t>(&cookie);
    if (bpf(BPF_MAP_LOOKUP_ELEM, attributes) != 0) return std::nullopt;
    return cookie;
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
