#pragma once

// The token that names the process behind a flow. The content-filter layer
// hands it over as opaque bytes; this layer alone defines what they hold.
//
// Layout: eight unsigned 32-bit words in the machine's byte order, 32 bytes.
//   words 0-1  the device of the file the process runs (low word first)
//   words 2-3  the inode of that file (low word first)
//   word 4     the inode of the process's mount namespace
//   word 5     the process id
//   words 6-7  the process start time (low word, then high word), in clock
//              ticks since boot as /proc/<pid>/stat gives it. Reserved for the
//              real implementation, which fills it so that a process id the
//              kernel hands out again yields a different token, and an
//              identity cached for the old process never applies to the new.
//              The simulated implementation leaves it zero unless told.
// Words 0-4 name the program the process ran when the token was made: a
// process keeps its id and start time across exec, so only they make the
// token of the program it runs after an exec another token, and an identity
// cached for the program before never applies to the one after. Zero in
// the simulated implementation unless told.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brackenfold::platform::code_identity {

using AuditToken = std::vector<std::uint8_t>;

inline constexpr std::size_t auditTokenSize = 32;
inline constexpr std::size_t processIdWord = 5;

struct TokenFields {
    std::int32_t pid = 0;
    std::uint64_t startTime = 0;
    std::uint64_t executableDevice = 0;
    std::uint64_t executableInode = 0;
    std::uint32_t mountNamespace = 0;
    friend bool operator==(const TokenFields&, const TokenFields&) = default;
};

AuditToken makeAuditToken(TokenFields fields);

// Only for a token of exactly `auditTokenSize` bytes; anything else gives 0.
std::int32_t processIdOf(std::span<const std::uint8_t> token);
std::uint64_t startTimeOf(std::span<const std::uint8_t> token);
TokenFields fieldsOf(std::span<const std::uint8_t> token);

}  // namespace brackenfold::platform::code_identity
