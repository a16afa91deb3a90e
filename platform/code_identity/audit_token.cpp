#include "platform/code_identity/audit_token.hpp"

#include <cstring>

namespace brackenfold::platform::code_identity {
namespace {

constexpr std::size_t startTimeLowWord = 6;
constexpr std::size_t startTimeHighWord = 7;

std::uint32_t word(std::span<const std::uint8_t> token, std::size_t index) {
    std::uint32_t value = 0;
    std::memcpy(&value, token.data() + index * sizeof value, sizeof value);
    return value;
}

void setWord(AuditToken& token, std::size_t index, std::uint32_t value) {
    std::memcpy(token.data() + index * sizeof value, &value, sizeof value);
}

}  // namespace

AuditToken makeAuditToken(TokenFields fields) {
    AuditToken token(auditTokenSize, 0);
    setWord(token, processIdWord, static_cast<std::uint32_t>(fields.pid));
    setWord(token, startTimeLowWord, static_cast<std::uint32_t>(fields.startTime));
    setWord(token, startTimeHighWord, static_cast<std::uint32_t>(fields.startTime >> 32));
    return token;
}

std::int32_t processIdOf(std::span<const std::uint8_t> token) {
    if (token.size() != auditTokenSize) return 0;
    return static_cast<std::int32_t>(word(token, processIdWord));
}

std::uint64_t startTimeOf(std::span<const std::uint8_t> token) {
    if (token.size() != auditTokenSize) return 0;
    return std::uint64_t{word(token, startTimeHighWord)} << 32 | word(token, startTimeLowWord);
}

}  // namespace brackenfold::platform::code_identity
