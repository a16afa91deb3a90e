#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nerit::flow {

// An IPv4 or IPv6 address held as bytes. Addresses cross process boundaries as
// text; inside the core they are always parsed, so that two spellings of one
// address compare equal and a rule can never key on unparsed text.
class IpAddress {
public:
    enum class Family : std::uint8_t { V4, V6 };

    static IpAddress v4(std::array<std::uint8_t, 4> octets);
    static IpAddress v6(std::array<std::uint8_t, 16> octets);
    static IpAddress unspecified_v4() { return v4({0, 0, 0, 0}); }

    // Strict text forms only: IPv4 as four decimal parts 0-255 without leading
    // zeros; IPv6 as in RFC 4291 section 2.2 (either case, at most one "::",
    // optional dotted IPv4 tail). No white space, brackets, zone index, port
    // or prefix length.
    static std::optional<IpAddress> parse(std::string_view text);

    // Dotted decimal for IPv4; RFC 5952 for IPv6, with IPv4-mapped addresses
    // (and only those) in mixed notation.
    std::string to_text() const;

    Family family() const { return family_; }
    bool is_v4() const { return family_ == Family::V4; }
    bool is_unspecified() const;
    // The first 4 bytes for IPv4, all 16 for IPv6.
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    std::array<std::uint8_t, 4> v4_octets() const;

    friend bool operator==(const IpAddress&, const IpAddress&) = default;
    friend auto operator<=>(const IpAddress&, const IpAddress&) = default;

private:
    IpAddress(Family family, std::array<std::uint8_t, 16> bytes) : family_(family), bytes_(bytes) {}

    Family family_;
    std::array<std::uint8_t, 16> bytes_;
};

}  // namespace nerit::flow
