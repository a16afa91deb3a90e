#pragma once

// The server name a TLS client asks for, read from its ClientHello.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/ffi/sni_outcome.hpp"
#include "core/packet/bytes.hpp"

namespace nerit::packet {

// The largest TLS record body; it bounds what any caller needs to buffer.
inline constexpr std::size_t max_tls_record = 16384;

struct HelloResult {
    struct Name {
        std::string host;
        friend bool operator==(const Name&, const Name&) = default;
    };
    // Complete and well formed as far as read, without a usable server name.
    struct NoName {
        friend bool operator==(const NoName&, const NoName&) = default;
    };
    // A length runs past the bytes given, or the message is not a ClientHello.
    struct Malformed {
        friend bool operator==(const Malformed&, const Malformed&) = default;
    };

    std::variant<Name, NoName, Malformed> value;
    friend bool operator==(const HelloResult&, const HelloResult&) = default;
};

// The outbound bytes of a TCP connection from its first byte: the first TLS
// record must be a handshake record holding a whole ClientHello.
SniOutcome extract_sni(Bytes bytes);

// The largest ClientHello read across records: far beyond any browser's
// (post-quantum key shares and padding stay under 16 KB), small enough that
// holding it costs little.
inline constexpr std::size_t max_spread_client_hello = 65536;

// A ClientHello read across records, and why no name came of it.
struct SpreadHello {
    enum class Status : std::uint8_t {
        // `name` holds the server name.
        named,
        // The start of a ClientHello: more bytes may complete it.
        incomplete,
        // A whole, well-formed ClientHello that names no server, as a client
        // sends for a site given by its address.
        nameless,
        // The bytes do not begin with a TLS record: another protocol.
        not_tls,
        // TLS records, but no ClientHello that can be read: another record
        // first or in between, a malformed or oversized message.
        unreadable,
    };
    Status status = Status::incomplete;
    std::string name;
    friend bool operator==(const SpreadHello&, const SpreadHello&) = default;
};

// The ClientHello at the start of a connection's outbound bytes, spread over
// consecutive handshake records as a sender splits a handshake message
// larger than one record (or any message, record by record); read until the
// whole message is there, up to `max_spread_client_hello` bytes of message.
SpreadHello read_spread_client_hello(Bytes bytes);

// The same as an SniOutcome: named is Found, incomplete is NeedMore, and
// every other status Absent.
SniOutcome extract_sni_across_records(Bytes bytes);

// One handshake message from the cursor's position; the cursor moves past it.
HelloResult parse_client_hello_sni(Cursor& cursor);

// The data of a server_name extension: the first acceptable host_name entry,
// in lower case.
std::optional<std::string> parse_server_name_list(Bytes data);

}  // namespace nerit::packet
