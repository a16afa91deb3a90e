/*
 * Parses IPv4 and IPv6 text into bytes and writes bytes back as canonical text. A colon decides
 * the family: text without one goes to the dotted-decimal parser, the rest to parse_ipv6, which
 * splits at "::" and reads each side into 16-bit groups with parse_group_run. Both families share
 * one 16-byte array, where IPv4 fills the first four bytes and leaves the rest zero, so whole
 * arrays can be compared.
 */
#include "core/flow/ip_address.hpp"

#include <algorithm>
#include <cstddef>

namespace nerit::flow {
namespace {

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads exactly four parts and must end at the end of the text, so a port, a fifth part or
// trailing white space is refused.
std::optional<std::array<std::uint8_t, 4>> parse_dotted_decimal(std::string_view text) {
    std::array<std::uint8_t, 4> octets{};
    std::size_t position = 0;
    for (std::size_t part = 0; part < 4; ++part) {
        if (part > 0) {
            if (position >= text.size() || text[position] != '.') return std::nullopt;
            ++position;
        }
        const std::size_t start = position;
        unsigned value = 0;
        // Stopping at three digits keeps the value at 999 or less. A fourth digit stays unread and
        // then fails as a missing dot or as leftover text.
        while (position < text.size() && is_decimal_digit(text[position]) && position - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[position] - '0');
            ++position;
        }
        const std::size_t length = position - start;
        if (length == 0 || value > 255) return std::nullopt;
        // A lone "0" is fine, but "01" is refused, since some readers take a leading zero as
        // octal.
        if (length > 1 && text[start] == '0') return std::nullopt;
        octets[part] = static_cast<std::uint8_t>(value);
    }
    if (position != text.size()) return std::nullopt;
    return octets;
}

// Parses a run of colon-separated groups (no "::" inside); the last piece may
// be a dotted IPv4 tail when allowed. Appends 16-bit groups to `groups`.
bool parse_group_run(std::string_view run, bool tail_allowed, std::array<std::uint16_t, 8>& groups,
                     std::size_t& count) {
    // An empty side of "::" is valid and adds no groups, as before the gap in "::1".
    if (run.empty()) return true;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = run.find(':', start);
        const std::string_view piece =
            run.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        const bool last = colon == std::string_view::npos;
        if (last && tail_allowed && piece.find('.') != std::string_view::npos) {
            const auto octets = parse_dotted_decimal(piece);
            if (!octets || count + 2 > groups.size()) return false;
            groups[count++] = static_cast<std::uint16_t>((*octets)[0] << 8 | (*octets)[1]);
            groups[count++] = static_cast<std::uint16_t>((*octets)[2] << 8 | (*octets)[3]);
            return true;
        }
        // Testing the count before the write below keeps it inside the array. At most four digits
        // also means the value fits 16 bits.
        if (piece.empty() || piece.size() > 4 || count >= groups.size()) return false;
        unsigned value = 0;
        for (const char c : piece) {
            const int digit = hex_value(c);
            if (digit < 0) return false;
            value = value << 4 | static_cast<unsigned>(digit);
        }
        groups[count++] = static_cast<std::uint16_t>(value);
        if (last) return true;
        start = colon + 1;
    }
}

std::optional<std::array<std::uint8_t, 16>> parse_ipv6(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    std::array<std::uint16_t, 8> head{};
    std::array<std::uint16_t, 8> tail{};
    std::size_t head_count = 0;
    std::size_t tail_count = 0;

    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        // Without a gap, a colon at either end has no group beside it.
        if (text.front() == ':' || text.back() == ':') return std::nullopt;
        if (!parse_group_run(text, true, head, head_count) || head_count != 8) return std::nullopt;
    } else {
        const std::string_view before = text.substr(0, gap);
        const std::string_view after = text.substr(gap + 2);
        // The search found the first "::", so a second one can only lie after it. Two gaps would
        // leave it open how many zeros each stands for.
        if (after.find("::") != std::string_view::npos) return std::nullopt;
        // A single colon next to the gap ("1:::2", ":::") is malformed.
        if ((!before.empty() && (before.front() == ':' || before.back() == ':')) ||
            (!after.empty() && (after.front() == ':' || after.back() == ':'))) {
            return std::nullopt;
        }
        if (!parse_group_run(before, false, head, head_count)) return std::nullopt;
        if (!parse_group_run(after, true, tail, tail_count)) return std::nullopt;
        // "::" stands for at least one zero group.
        if (head_count + tail_count > 7) return std::nullopt;
    }

    std::array<std::uint16_t, 8> groups{};
    std::copy_n(head.begin(), head_count, groups.begin());
    // The tail is aligned to the end and the untouched zeros between are the gap: "1::2" sets
    // group 0 to 1 and group 7 to 2. Without a gap the tail is empty and the head fills all eight.
    std::copy_n(tail.begin(), tail_count, groups.end() - static_cast<std::ptrdiff_t>(tail_count));
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xff);
    }
    return bytes;
}

void append_decimal(std::string& out, std::uint8_t value) { out += std::to_string(value); }

void append_dotted(std::string& out, const std::uint8_t* octets) {
    for (int i = 0; i < 4; ++i) {
        if (i > 0) out += '.';
        append_decimal(out, octets[i]);
    }
}

void append_hex_group(std::string& out, std::uint16_t group) {
    static constexpr char digits[] = "0123456789abcdef";
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const unsigned nibble = (group >> shift) & 0xfu;
        // Skips leading zeros but always writes the last digit, so 0x0102 becomes "102" and 0
        // becomes "0".
        if (nibble != 0 || started || shift == 0) {
            out += digits[nibble];
            started = true;
        }
    }
}

bool is_v4_mapped(const std::array<std::uint8_t, 16>& bytes) {
    return std::all_of(bytes.begin(), bytes.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
           bytes[10] == 0xff && bytes[11] == 0xff;
}

}  // namespace

IpAddress IpAddress::v4(std::array<std::uint8_t, 4> octets) {
    std::array<std::uint8_t, 16> bytes{};
    std::copy(octets.begin(), octets.end(), bytes.begin());
    return IpAddress(Family::V4, bytes);
}

IpAddress IpAddress::v6(std::array<std::uint8_t, 16> octets) { return IpAddress(Family::V6, octets); }

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    if (text.find(':') == std::string_view::npos) {
        if (const auto octets = parse_dotted_decimal(text)) return v4(*octets);
        return std::nullopt;
    }
    if (const auto bytes = parse_ipv6(text)) return v6(*bytes);
    return std::nullopt;
}

bool IpAddress::is_unspecified() const {
    // The length follows the family, so for IPv4 the unused bytes have no say.
    const std::size_t length = is_v4() ? 4 : 16;
    return std::all_of(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(length),
                       [](std::uint8_t b) { return b == 0; });
}

std::array<std::uint8_t, 4> IpAddress::v4_octets() const {
    return {bytes_[0], bytes_[1], bytes_[2], bytes_[3]};
}

std::string IpAddress::to_text() const {
    std::string out;
    if (is_v4()) {
        append_dotted(out, bytes_.data());
        return out;
    }
    // Must come before the zero-run search, which would write the address in hexadecimal groups
    // only.
    if (is_v4_mapped(bytes_)) {
        out = "::ffff:";
        append_dotted(out, bytes_.data() + 12);
        return out;
    }

    std::array<std::uint16_t, 8> groups{};
    for (std::size_t i = 0; i < 8; ++i) {
        groups[i] = static_cast<std::uint16_t>(bytes_[2 * i] << 8 | bytes_[2 * i + 1]);
    }
    // The longest run of two or more zero groups, the first of equal runs.
    std::size_t best_start = 8;
    std::size_t best_length = 0;
    for (std::size_t i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && groups[j] == 0) ++j;
        // Strictly longer, so the first of two equal runs stays.
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    // A single zero group is written as "0". Index 8 is never reached below, so it means no run.
    if (best_length < 2) best_start = 8;

    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            out += "::";
            // One less than the run, because the loop's own increment takes the last step.
            i += best_length - 1;
            continue;
        }
        // The "::" already separates the group after it. For 2001:db8::1 the run starts at 2 with
        // length 5, so group 7 gets no colon of its own.
        if (i > 0 && i != best_start + best_length) out += ':';
        append_hex_group(out, groups[i]);
    }
    return out;
}

}  // namespace nerit::flow
