/*
 * Decides under one lock whether a connection is held back again or judged. Per user, `since`
 * tells when each hold began, while `order` lists holds by age so that forgetOld can work from its
 * front; entries no longer matching `since` are skipped there.
 */
#include "platform/netfilter_filter/hold_back_bound.hpp"

#include <algorithm>

namespace brackenfold::platform::netfilter_filter {
namespace {

// A connection not tried again within this long has been given up.
constexpr auto givenUpAfter = std::chrono::seconds(60);

}  // namespace

void HoldBackBound::forgetOld(Held& held, Instant now) const {
    while (!held.order.empty()) {
        const auto& [key, heldSince] = held.order.front();
        const auto found = held.since.find(key);
        if (found != held.since.end() && found->second == heldSince) {
            // Must end below perUser_, as holdAgain adds a hold right after.
            if (now - heldSince < givenUpAfter && held.since.size() < perUser_) break;
            held.since.erase(found);
        }
        held.order.pop_front();
    }
    // Entries of connections judged meanwhile lie behind a young one.
    if (held.order.size() > 4 * perUser_) {
        // With perUser_ 4, a 17th entry brings this rebuild, down to at most 3 live holds. The map
        // has no order, hence the sort.
        held.order.assign(held.since.begin(), held.since.end());
        std::ranges::sort(held.order, {}, &std::pair<ConnectionKey, Instant>::second);
    }
}

bool HoldBackBound::holdAgain(const ConnectionKey& key, std::optional<std::uint32_t> user, Instant now) {
    const std::lock_guard lock(mutex_);
    const std::uint64_t owner = user ? *user : std::uint64_t{1} << 32;
    Held& held = users_[owner];
    if (const auto found = held.since.find(key); found != held.since.end()) {
        if (now - found->second < bound_) return true;
        held.since.erase(found);
        // `held` dangles from here on.
        if (held.since.empty()) users_.erase(owner);
        return false;
    }
    forgetOld(held, now);
    held.since.emplace(key, now);
    held.order.emplace_back(key, now);
    return true;
}

}  // namespace brackenfold::platform::netfilter_filter
