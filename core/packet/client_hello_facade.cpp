/*
 * Forwards to the packet readers and turns an exception, such as a failed allocation, into Absent,
 * since one escaping a noexcept function would end the process.
 */
#include "core/packet/client_hello_facade.hpp"

#include "core/packet/client_hello.hpp"

namespace nerit {

SniOutcome sni_from_client_hello(std::span<const std::uint8_t> bytes) noexcept {
    try {
        return packet::extract_sni(bytes);
    } catch (...) {
        return {SniOutcome::Absent{}};
    }
}

SniOutcome sni_from_client_hello_records(std::span<const std::uint8_t> bytes) noexcept {
    try {
        return packet::extract_sni_across_records(bytes);
    } catch (...) {
        return {SniOutcome::Absent{}};
    }
}

}  // namespace nerit
