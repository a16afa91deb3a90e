#include "platform/linux_code_identity/user_mounted_executable.hpp"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <vector>

namespace brackenfold::platform::linux_code_identity {
namespace {

// A mount table is read whole to find one line; one far longer than any
// machine's (thousands of mounts) is not read on.
constexpr std::size_t mountinfoReadUpTo = 1 << 20;

// The handle types FUSE gives: its node id (high word first) and a generation.
constexpr int fuseHandle = 0x81;
constexpr int fuseHandleWithParent = 0x82;
// Asks for a handle that only names the file (AT_HANDLE_FID), which every
// FUSE mount gives since Linux 6.5; older kernels give the full one.
constexpr int handleThatOnlyNames = 0x200;

template <typename Number>
std::optional<Number> numberIn(std::string_view text) {
    Number value{};
    const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || last != text.data() + text.size()) return std::nullopt;
    return value;
}

// Mount points are written with white space and backslashes as a backslash
// and three octal digits.
std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        int value = 0;
        for (std::size_t digit = 1; digit <= 3; ++digit) {
            const char c = i + digit < text.size() ? text[i + digit] : '\0';
            if (c < '0' || c > '7') return std::nullopt;
            value = value * 8 + (c - '0');
        }
        if (value > 0xff) return std::nullopt;
        out.push_back(static_cast<char>(value));
        i += 3;
    }
    return out;
}

std::optional<std::uint64_t> deviceOf(std::string_view majorMinor) {
    const auto colon = majorMinor.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto major = numberIn<unsigned>(majorMinor.substr(0, colon));
    const auto minor = numberIn<unsigned>(majorMinor.substr(colon + 1));
    if (!major || !minor) return std::nullopt;
    return ::makedev(*major, *minor);
}

std::optional<std::uint32_t> ownerIn(std::string_view superOptions) {
    constexpr std::string_view key = "user_id=";
    while (!superOptions.empty()) {
        const auto end = std::min(superOptions.find(','), superOptions.size());
        const std::string_view option = superOptions.substr(0, end);
        if (option.starts_with(key)) return numberIn<std::uint32_t>(option.substr(key.size()));
        superOptions.remove_prefix(std::min(end + 1, superOptions.size()));
    }
    return std::nullopt;
}

std::optional<MountLine> parseMountLine(std::string_view line) {
    // id, parent, major:minor, root, mount point, options, optional fields;
    // then, after " - ", type, source and the file system's own options.
    // White space within a field is escaped.
    const auto separator = line.find(" - ");
    if (separator == std::string_view::npos) return std::nullopt;
    std::istringstream before{std::string(line.substr(0, separator))};
    std::string id, parent, majorMinor, root, escapedPoint;
    std::istringstream after{std::string(line.substr(separator + 3))};
    std::string type, source, superOptions;
    if (!(before >> id >> parent >> majorMinor >> root >> escapedPoint) || !(after >> type >> source)) {
        return std::nullopt;
    }
    after >> superOptions;
    const auto number = numberIn<int>(id);
    const auto device = deviceOf(majorMinor);
    auto mountPoint = unescaped(escapedPoint);
    if (!number || !device || !mountPoint) return std::nullopt;
    return MountLine{.id = *number,
                     .device = *device,
                     .mountPoint = std::move(*mountPoint),
                     .type = std::move(type),
                     .owner = ownerIn(superOptions)};
}

struct KernelHandle {
    int mountId = 0;
    int type = 0;
    std::vector<unsigned char> bytes;
};

// The kernel's handle of the file the link "exe" names. Made from what the
// kernel holds of the file, without a question to its file system.
std::optional<KernelHandle> handleOfExecutable(const ProcessDirectory& process) {
    constexpr std::size_t mostBytes = 128;
    alignas(file_handle) std::array<unsigned char, sizeof(file_handle) + mostBytes> storage{};
    auto* handle = reinterpret_cast<file_handle*>(storage.data());
    int mountId = 0;
    for (const int flags : {AT_SYMLINK_FOLLOW | handleThatOnlyNames, AT_SYMLINK_FOLLOW}) {
        handle->handle_bytes = mostBytes;
        if (::name_to_handle_at(process.descriptor(), "exe", handle, &mountId, flags) == 0) {
            const auto* bytes = storage.data() + sizeof(file_handle);
            return KernelHandle{.mountId = mountId,
                                .type = handle->handle_type,
                                .bytes = std::vector<unsigned char>(bytes, bytes + handle->handle_bytes)};
        }
        if (errno != EINVAL) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> fuseNodeOf(const KernelHandle& handle) {
    if ((handle.type != fuseHandle && handle.type != fuseHandleWithParent) || handle.bytes.size() < 8) {
        return std::nullopt;
    }
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    std::memcpy(&high, handle.bytes.data(), sizeof high);
    std::memcpy(&low, handle.bytes.data() + sizeof high, sizeof low);
    return std::uint64_t{high} << 32 | low;
}

}  // namespace

bool isFuseType(std::string_view type) {
    for (const std::string_view fuse : {"fuse", "fuseblk"}) {
        if (type == fuse || (type.starts_with(fuse) && type.size() > fuse.size() && type[fuse.size()] == '.')) {
            return true;
        }
    }
    return false;
}

std::optional<MountLine> mountLineOf(std::string_view mountinfo, int mountId) {
    while (!mountinfo.empty()) {
        const auto end = std::min(mountinfo.find('\n'), mountinfo.size());
        const std::string_view line = mountinfo.substr(0, end);
        mountinfo.remove_prefix(std::min(end + 1, mountinfo.size()));
        const auto space = line.find(' ');
        if (numberIn<int>(line.substr(0, space)) != mountId) continue;
        return parseMountLine(line);
    }
    return std::nullopt;
}

std::optional<UserMountedExecutable> userMountedExecutable(const ProcessDirectory& process) {
    auto path = process.executableLink();
    const auto handle = handleOfExecutable(process);
    if (!path || !handle) return std::nullopt;
    const auto mountinfo = process.readFile("mountinfo", mountinfoReadUpTo);
    auto mount = mountinfo ? mountLineOf(*mountinfo, handle->mountId) : std::nullopt;
    if (!mount || !isFuseType(mount->type)) return std::nullopt;
    const auto node = fuseNodeOf(*handle);
    if (!node) return std::nullopt;
    const std::uint64_t device = mount->device;
    return UserMountedExecutable{.path = std::move(*path), .device = device, .node = *node, .mount = std::move(*mount)};
}

}  // namespace brackenfold::platform::linux_code_identity
