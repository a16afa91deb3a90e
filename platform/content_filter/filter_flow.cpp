/*
 * Builds reproducible flow identifiers from a number, prints them, and hashes them for use as keys
 * in unordered containers.
 */
#include "platform/content_filter/filter_flow.hpp"

#include <cstring>

namespace brackenfold::platform::content_filter {

FlowUuid FlowUuid::numbered(std::uint64_t number) {
    FlowUuid uuid;
    uuid.bytes[6] = 0x40;  // version 4
    uuid.bytes[8] = 0x80;  // variant 1
    // Lowest byte last: 0x0102 puts 02 in byte 15 and 01 in byte 14, so the text ends in
    // 000000000102.
    for (std::size_t i = 0; i < 6; ++i) {
        uuid.bytes[15 - i] = static_cast<std::uint8_t>(number >> (8 * i));
    }
    return uuid;
}

std::string FlowUuid::text() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

std::size_t FlowUuidHash::operator()(const FlowUuid& uuid) const noexcept {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, uuid.bytes.data(), sizeof high);
    std::memcpy(&low, uuid.bytes.data() + sizeof high, sizeof low);
    // Multiplying one half first keeps identifiers with two equal halves from all giving zero, as
    // a plain exclusive or would.
    return std::hash<std::uint64_t>{}(high * 0x9e3779b97f4a7c15ULL ^ low);
}

}  // namespace brackenfold::platform::content_filter
