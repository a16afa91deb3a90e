// libFuzzer target: the DNS message readers on any bytes.

#include <cstddef>
#include <cstdint>

#include "core/dns/dns_message.hpp"

namespace {

// Bytes from 0x80 up fail whether char is signed or not: they compare below 0x20 or above 0x7E.
bool is_name_text(const std::string& name) {
    if (name.size() > 255) return false;
    for (const char c : name) {
        if (c < 0x20 || c > 0x7E || (c >= 'A' && c <= 'Z')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nerit::dns;
    const Bytes message(data, size);

    for (const auto& [address, name] : parse_answers(message)) {
        // The trap crashes the process, which is how libFuzzer learns that an input broke a rule.
        if (!is_name_text(name)) __builtin_trap();
    }
    if (const auto query = parse_query(message)) {
        if (!is_name_text(query->name) || query->question_end > size) __builtin_trap();
        const auto reply = sinkhole_nxdomain(message, *query);
        // A reply is the header plus the copied question, so it can't outgrow question_end; an
        // empty reply passes too.
        if (reply.size() > query->question_end) __builtin_trap();
    }
    // Guards both the read of data[0] and the modulo by size.
    if (size > 0) {
        // The first byte picks where a name is read from.
        if (const auto name = read_name(message, data[0] % size)) {
            if (!is_name_text(name->name) || name->next > size) __builtin_trap();
        }
    }
    return 0;
}
