/*
 * Finds the server name in a TLS ClientHello by walking nested lengths: record, handshake message,
 * extensions block, server-name list. One entry point reads a single record in place; the other
 * gathers the bodies of consecutive handshake records into one buffer, and both pass the message
 * to the same parser. Running out of bytes at the record level means more may come, while a length
 * that overruns inside a gathered message is final and malformed. Lengths are checked before the
 * bytes they cover are read.
 */
#include "core/packet/client_hello.hpp"

#include <algorithm>
#include <vector>

namespace nerit::packet {
namespace {

constexpr std::uint8_t change_cipher_spec_record = 20;
constexpr std::uint8_t handshake_record = 22;
constexpr std::uint8_t heartbeat_record = 24;
constexpr std::uint8_t client_hello_type = 1;
constexpr std::uint16_t server_name_extension = 0;
constexpr std::uint8_t host_name_type = 0;
constexpr std::size_t max_host_name = 253;

// Judges single bytes, not label structure, so "_a-.b..c." passes while a space, an asterisk or a
// byte above 127 does not.
bool is_host_name_byte(std::uint8_t byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_';
}

std::string lower_case_ascii(Bytes name) {
    std::string host(name.size(), '\0');
    std::transform(name.begin(), name.end(), host.begin(), [](std::uint8_t byte) {
        return static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
    });
    return host;
}

HelloResult malformed() { return {HelloResult::Malformed{}}; }

// The extensions block, walked until the first server_name extension decides.
HelloResult find_server_name(Bytes block) {
    Cursor extensions(block);
    // An extension header takes 4 bytes, so the two reads below cannot come up empty. One to three
    // bytes left at the end are ignored.
    while (extensions.remaining() >= 4) {
        const std::uint16_t type = *extensions.u16();
        const std::uint16_t length = *extensions.u16();
        const auto data = extensions.take(length);
        if (!data) return malformed();
        if (type != server_name_extension) continue;
        // An unusable list ends the search too: a second server_name extension is not consulted.
        if (auto host = parse_server_name_list(*data)) return {HelloResult::Name{std::move(*host)}};
        return {HelloResult::NoName{}};
    }
    return {HelloResult::NoName{}};
}

}  // namespace

SniOutcome extract_sni(Bytes bytes) {
    const std::size_t n = bytes.size();
    // The header is judged byte by byte, so bytes that cannot lead to a name are refused at once
    // instead of asking for more.
    if (n == 0 || bytes[0] != handshake_record) return {SniOutcome::Absent{}};
    if (n == 1) return {SniOutcome::NeedMore{}};
    if (bytes[1] != 3) return {SniOutcome::Absent{}};
    if (n < 5) return {SniOutcome::NeedMore{}};
    const std::size_t record_length = be16(bytes, 3);
    if (record_length == 0 || record_length > max_tls_record) return {SniOutcome::Absent{}};
    // With a record length of 300, anything under 305 bytes waits for more.
    if (n < 5 + record_length) return {SniOutcome::NeedMore{}};

    // Only the first record is read: a ClientHello continued in a second
    // record comes out malformed, which is rare enough to leave unnamed.
    Cursor record(bytes.subspan(5, record_length));
    HelloResult hello = parse_client_hello_sni(record);
    if (auto* name = std::get_if<HelloResult::Name>(&hello.value)) return {SniOutcome::Found{std::move(name->host)}};
    return {SniOutcome::Absent{}};
}

SpreadHello read_spread_client_hello(Bytes bytes) {
    using Status = SpreadHello::Status;
    // Another record type first is still TLS (an alert, say), which a
    // server reads before the ClientHello; another first byte is not.
    const auto not_a_handshake = [](std::uint8_t type, std::size_t at) {
        // Types 20 to 24 count as TLS records, but only the first byte of the input can show
        // another protocol; after a handshake record a foreign type is unreadable.
        const bool tls_record = type >= change_cipher_spec_record && type <= heartbeat_record;
        return SpreadHello{at == 0 && !tls_record ? Status::not_tls : Status::unreadable, {}};
    };
    // The handshake message's 4-byte header and body, gathered from the
    // records' bodies.
    std::vector<std::uint8_t> message;
    std::size_t at = 0;
    while (true) {
        // `at` grows only by records found to be whole, so it never passes the end and this cannot
        // wrap.
        const std::size_t left = bytes.size() - at;
        if (left == 0) return {Status::incomplete, {}};
        if (bytes[at] != handshake_record) return not_a_handshake(bytes[at], at);
        if (left == 1) return {Status::incomplete, {}};
        if (bytes[at + 1] != 3) return {at == 0 ? Status::not_tls : Status::unreadable, {}};
        if (left < 5) return {Status::incomplete, {}};
        const std::size_t record_length = be16(bytes, at + 3);
        if (record_length == 0 || record_length > max_tls_record) return {Status::unreadable, {}};
        if (left < 5 + record_length) return {Status::incomplete, {}};
        const Bytes body = bytes.subspan(at + 5, record_length);
        message.insert(message.end(), body.begin(), body.end());
        at += 5 + record_length;
        // The 4-byte handshake header may itself be split between records, so the type and length
        // wait until it is complete.
        if (message.size() < 4) continue;
        if (message[0] != client_hello_type) return {Status::unreadable, {}};
        // The 24-bit length leaves out the header: bytes 1, 0, 2, 84 announce a body of 596 bytes
        // and a message of 600.
        const std::size_t message_length = 4 + std::size_t{be24(Bytes(message), 1)};
        // Tested before waiting for the rest, so an oversized claim is refused from its header
        // rather than gathered first.
        if (message_length > 4 + max_spread_client_hello) return {Status::unreadable, {}};
        if (message.size() < message_length) continue;
        // The rest of the last record belongs to the next message.
        Cursor hello(Bytes(message).first(message_length));
        HelloResult result = parse_client_hello_sni(hello);
        // The name owns its characters, so it can be moved out although the message buffer ends
        // with this call.
        if (auto* name = std::get_if<HelloResult::Name>(&result.value)) return {Status::named, std::move(name->host)};
        if (std::holds_alternative<HelloResult::NoName>(result.value)) return {Status::nameless, {}};
        return {Status::unreadable, {}};
    }
}

SniOutcome extract_sni_across_records(Bytes bytes) {
    auto hello = read_spread_client_hello(bytes);
    switch (hello.status) {
        case SpreadHello::Status::named: return {SniOutcome::Found{std::move(hello.name)}};
        case SpreadHello::Status::incomplete: return {SniOutcome::NeedMore{}};
        case SpreadHello::Status::nameless:
        case SpreadHello::Status::not_tls:
        case SpreadHello::Status::unreadable: return {SniOutcome::Absent{}};
    }
    return {SniOutcome::Absent{}};
}

HelloResult parse_client_hello_sni(Cursor& cursor) {
    const auto type = cursor.u8();
    if (!type || *type != client_hello_type) return malformed();
    const auto length = cursor.u24();
    if (!length) return malformed();
    const auto taken = cursor.take(*length);
    // From here the lengths are checked against the body the message claims, not against whatever
    // follows it under the cursor.
    if (!taken) return malformed();
    const Bytes body = *taken;
    const std::size_t body_length = body.size();

    // Legacy version and random (34 bytes), then the session id.
    if (body_length < 35) return malformed();
    const std::size_t session_id_length = body[34];
    // 37 is the 34 fixed bytes, the session id's length byte and the two bytes of the cipher
    // suites' length, so this also covers the read that follows.
    if (37 + session_id_length > body_length) return malformed();
    const std::size_t cipher_suites_length = be16(body, 35 + session_id_length);
    const std::size_t compression_at = 37 + session_id_length + cipher_suites_length;
    // A 32-byte session id and 4 bytes of cipher suites put the compression length at 37 + 32 + 4
    // = 73, so the body must hold at least 74 bytes.
    if (compression_at >= body_length) return malformed();
    const std::size_t extensions_at = compression_at + 1 + body[compression_at];
    if (extensions_at > body_length) return malformed();
    // A body may end after the compression methods; having no extensions block is well formed and
    // simply names no server.
    if (extensions_at == body_length) return {HelloResult::NoName{}};

    if (!fits(body_length, extensions_at, 2)) return malformed();
    const std::size_t extensions_length = be16(body, extensions_at);
    // Bytes after the extensions block are ignored.
    if (!fits(body_length, extensions_at + 2, extensions_length)) return malformed();
    return find_server_name(body.subspan(extensions_at + 2, extensions_length));
}

std::optional<std::string> parse_server_name_list(Bytes data) {
    if (data.size() < 2) return std::nullopt;
    const std::size_t list_length = be16(data, 0);
    // An entry starts with a type byte and a two-byte length, so the list must hold at least 3
    // bytes for the loop's first reads.
    if (list_length + 2 > data.size() || list_length < 3) return std::nullopt;
    const Bytes list = data.subspan(2, list_length);

    std::size_t at = 0;
    while (true) {
        const std::uint8_t name_type = list[at];
        const std::size_t name_length = be16(list, at + 1);
        if (!fits(list.size(), at + 3, name_length)) return std::nullopt;
        const Bytes name = list.subspan(at + 3, name_length);
        // An entry that fails here is skipped, unlike one whose length overruns the list, which
        // ends the search.
        if (name_type == host_name_type && name_length >= 1 && name_length <= max_host_name &&
            std::all_of(name.begin(), name.end(), is_host_name_byte)) {
            return lower_case_ascii(name);
        }
        at += 3 + name_length;
        // Keeps the next pass's three header bytes inside the list. A list of 1, 0, 1, 'a', 0, 0
        // moves `at` to 4, leaving 2 bytes, and yields nothing.
        if (list.size() - at < 3) return std::nullopt;
    }
}

}  // namespace nerit::packet
