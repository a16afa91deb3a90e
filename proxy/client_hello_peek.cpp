#include "proxy/client_hello_peek.hpp"

#include <variant>

#include "core/packet/client_hello_facade.hpp"

namespace brackenfold::proxy {

std::optional<std::string> ClientHelloPeek::take(std::span<const std::uint8_t> chunk) {
    if (decided_) return std::nullopt;
    held_.insert(held_.end(), chunk.begin(), chunk.end());
    auto outcome = nerit::sni_from_client_hello_records(held_);
    if (auto* found = std::get_if<nerit::SniOutcome::Found>(&outcome.value)) {
        settle();
        return std::move(found->host);
    }
    if (std::holds_alternative<nerit::SniOutcome::Absent>(outcome.value) || held_.size() >= giveUpBytes) settle();
    return std::nullopt;
}

void ClientHelloPeek::settle() {
    decided_ = true;
    // Assigning empty would keep the capacity, as much as a whole first
    // chunk, for as long as the flow lasts.
    std::vector<std::uint8_t>().swap(held_);
}

}  // namespace brackenfold::proxy
