// libFuzzer target: the TLS record and ClientHello parsers on any bytes.

#include <cstddef>
#include <cstdint>

#include "core/packet/client_hello.hpp"
#include "core/packet/client_hello_facade.hpp"

namespace {

bool is_reported_host(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    for (const char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nerit;
    const packet::Bytes bytes(data, size);

    const SniOutcome outcome = packet::extract_sni(bytes);
    if (const auto* found = std::get_if<SniOutcome::Found>(&outcome.value)) {
        if (!is_reported_host(found->host)) __builtin_trap();
    }
    if (!(sni_from_client_hello(bytes) == outcome)) __builtin_trap();

    // Across records: a name the first record alone gives is the same name.
    const SniOutcome spread = sni_from_client_hello_records(bytes);
    if (const auto* found = std::get_if<SniOutcome::Found>(&spread.value)) {
        if (!is_reported_host(found->host)) __builtin_trap();
    }
    if (std::holds_alternative<SniOutcome::Found>(outcome.value) && !(spread == outcome)) __builtin_trap();

    // The body parser and the name list on their own, from the first byte.
    packet::Cursor cursor(bytes);
    const packet::HelloResult hello = packet::parse_client_hello_sni(cursor);
    if (cursor.position() > size) __builtin_trap();
    if (const auto* name = std::get_if<packet::HelloResult::Name>(&hello.value)) {
        if (!is_reported_host(name->host)) __builtin_trap();
    }
    if (const auto list = packet::parse_server_name_list(bytes)) {
        if (!is_reported_host(*list)) __builtin_trap();
    }
    return 0;
}
