/*
 * Packs a process id, its start time, the executable's device and inode and the mount namespace
 * into a byte token, and reads them back. Writer and readers share one layout of 32-bit words in
 * host byte order, so they must change together. The public readers check the token's size before
 * using the unchecked helpers, and return zeros for any other size.
 */
#include "platform/code_identity/audit_token.hpp"

#include <cstring>

namespace brackenfold::platform::code_identity {
namespace {

// A 64-bit value takes two words, low word first: the device fills 0 and 1, the inode 2 and 3, the
// start time 6 and 7.
constexpr std::size_t executableDeviceWord = 0;
constexpr std::size_t executableInodeWord = 2;
constexpr std::size_t mountNamespaceWord = 4;
constexpr std::size_t startTimeLowWord = 6;

std::uint32_t word(std::span<const std::uint8_t> token, std::size_t index) {
    std::uint32_t value = 0;
    // Copied bytewise because the token's bytes need not be aligned for a 32-bit read.
    std::memcpy(&value, token.data() + index * sizeof value, sizeof value);
    return value;
}

std::uint64_t doubleWord(std::span<const std::uint8_t> token, std::size_t lowIndex) {
    // Widened before the shift, which would otherwise lose the high word: low 1 and high 2 give
    // 0x200000001.
    return std::uint64_t{word(token, lowIndex + 1)} << 32 | word(token, lowIndex);
}

void setWord(AuditToken& token, std::size_t index, std::uint32_t value) {
    std::memcpy(token.data() + index * sizeof value, &value, sizeof value);
}

void setDoubleWord(AuditToken& token, std::size_t lowIndex, std::uint64_t value) {
    setWord(token, lowIndex, static_cast<std::uint32_t>(value));
    setWord(token, lowIndex + 1, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace

AuditToken makeAuditToken(TokenFields fields) {
    AuditToken token(auditTokenSize, 0);
    setWord(token, processIdWord, static_cast<std::uint32_t>(fields.pid));
    setDoubleWord(token, startTimeLowWord, fields.startTime);
    setDoubleWord(token, executableDeviceWord, fields.executableDevice);
    setDoubleWord(token, executableInodeWord, fields.executableInode);
    setWord(token, mountNamespaceWord, fields.mountNamespace);
    return token;
}

std::int32_t processIdOf(std::span<const std::uint8_t> token) {
    if (token.size() != auditTokenSize) return 0;
    return static_cast<std::int32_t>(word(token, processIdWord));
}

std::uint64_t startTimeOf(std::span<const std::uint8_t> token) {
    if (token.size() != auditTokenSize) return 0;
    return doubleWord(token, startTimeLowWord);
}

TokenFields fieldsOf(std::span<const std::uint8_t> token) {
    if (token.size() != auditTokenSize) return {};
    return TokenFields{
        .pid = processIdOf(token),
        .startTime = startTimeOf(token),
        .executableDevice = doubleWord(token, executableDeviceWord),
        .executableInode = doubleWord(token, executableInodeWord),
        .mountNamespace = word(token, mountNamespaceWord),
    };
}

}  // namespace brackenfold::platform::code_identity
