#pragma once

// Test-only: ClientHello messages and TLS records shaped as a test needs them.

#include <cstddef>
#include <string>
#include <vector>

#include "core/packet/testing/byte_writer.hpp"

namespace nerit::packet::testing {

struct NameEntry {
    std::uint8_t type = 0;
    std::string name;
};

inline ByteVector extension(std::uint16_t type, std::span<const std::uint8_t> data) {
    ByteVector out;
    put16(out, type);
    put16(out, data.size());
    put(out, data);
    return out;
}

// The data of a server_name extension: the list length, then the entries.
inline ByteVector server_name_list(const std::vector<NameEntry>& entries) {
    ByteVector list;
    std::size_t size = 0;
    for (const auto& entry : entries) size += 3 + entry.name.size();
    list.reserve(size);
    for (const auto& entry : entries) {
        put8(list, entry.type);
        put16(list, entry.name.size());
        put(list, entry.name);
    }
    ByteVector data;
    put16(data, list.size());
    put(data, list);
    return data;
}

inline ByteVector server_name_extension(const std::string& host) {
    return extension(0, server_name_list({{0, host}}));
}

// A ClientHello handshake message (type, 24-bit length, body) carrying the
// given extensions block verbatim after a 32-byte session id, three cipher
// suites and the null compression method.
inline ByteVector client_hello_with_block(const ByteVector& extensions_block) {
    ByteVector body;
    put16(body, 0x0303);
    body.insert(body.end(), 32, 0xA5);
    put8(body, 32);
    body.insert(body.end(), 32, 0x5A);
    put16(body, 6);
    put(body, {0x13, 0x01, 0x13, 0x02, 0x13, 0x03});
    put(body, {0x01, 0x00});
    put(body, extensions_block);
    ByteVector message;
    put8(message, 1);
    put24(message, body.size());
    put(message, body);
    return message;
}

inline ByteVector client_hello(const std::vector<ByteVector>& extensions) {
    ByteVector list;
    for (const auto& one : extensions) put(list, one);
    ByteVector block;
    put16(block, list.size());
    put(block, list);
    return client_hello_with_block(block);
}

// A ClientHello for `host` with a supported_versions extension before the
// name and a padding extension after it that brings the whole message to
// `message_size` bytes (when that is larger than it would be anyway).
inline ByteVector client_hello_for(const std::string& host, std::size_t message_size = 0) {
    std::vector<ByteVector> extensions{extension(43, ByteVector{0x02, 0x03, 0x04}), server_name_extension(host)};
    const std::size_t unpadded = client_hello(extensions).size();
    if (message_size >= unpadded + 4) extensions.push_back(extension(21, ByteVector(message_size - unpadded - 4, 0)));
    return client_hello(extensions);
}

// One TLS handshake record around `fragment`, with the length given or its own.
inline ByteVector tls_record(std::span<const std::uint8_t> fragment, std::size_t length) {
    ByteVector out{22, 3, 1};
    put16(out, length);
    put(out, fragment);
    return out;
}
inline ByteVector tls_record(std::span<const std::uint8_t> fragment) { return tls_record(fragment, fragment.size()); }
// A TLS record of another content type (21 an alert, 23 application data).
inline ByteVector tls_record_of(std::uint8_t type, std::span<const std::uint8_t> fragment) {
    ByteVector out = tls_record(fragment);
    out[0] = type;
    return out;
}

}  // namespace nerit::packet::testing
