/*
 * Keeps count of descriptors lent to flows, against one total and one share per user. `take`
 * checks both bounds and enters the count in a ledger, and the lease it returns takes the same
 * count off again when destroyed or assigned over. Budget and leases share the ledger, whose mutex
 * guards both of its counts.
 */
#include "platform/linux_transparent_proxy/descriptor_budget.hpp"

#include <sys/resource.h>

#include <algorithm>

namespace brackenfold::platform::linux_transparent_proxy {

struct DescriptorBudget::Lease::Ledger {
    std::mutex mutex;
    std::size_t held = 0;
    std::map<uid_t, std::size_t> heldBy;
};

DescriptorBudget::Lease::~Lease() { giveBack(); }

DescriptorBudget::Lease& DescriptorBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // What this lease held goes back first: once `ledger_` is overwritten, that count could no
        // longer be returned.
        giveBack();
        ledger_ = std::move(other.ledger_);
        user_ = other.user_;
        count_ = other.count_;
    }
    return *this;
}

void DescriptorBudget::Lease::giveBack() {
    // A flow may end after the proxy whose budget it drew on: this lease is
    // then the ledger's last holder, and the ledger, its mutex with it, may
    // go only once the lock is let go.
    const std::shared_ptr<Ledger> ledger = std::move(ledger_);
    // Null after a move or default construction, so a moved-from lease gives nothing back twice.
    if (!ledger) return;
    const std::lock_guard lock(ledger->mutex);
    ledger->held -= count_;
    const auto user = ledger->heldBy.find(user_);
    user->second -= count_;
    if (user->second == 0) ledger->heldBy.erase(user);
}

// A limit of 184 gives a total of 120 and a share of 60; one of 64 or less gives 0 instead of
// wrapping round.
DescriptorBudget::DescriptorBudget(std::size_t limit)
    : total_(limit > reserved ? limit - reserved : 0), share_(total_ / 2), ledger_(std::make_shared<Lease::Ledger>()) {}

std::optional<DescriptorBudget::Lease> DescriptorBudget::take(uid_t user, std::size_t count) {
    const std::lock_guard lock(ledger_->mutex);
    const auto held = ledger_->heldBy.find(user);
    const std::size_t already = held == ledger_->heldBy.end() ? 0 : held->second;
    // Both bounds are checked before either count changes. With 120 in all and 60, 54 and 6 held,
    // six more for the third user would make 126: refused, though 12 is within the share.
    if (already + count > shareOf(user) || ledger_->held + count > total_) return std::nullopt;
    ledger_->held += count;
    ledger_->heldBy[user] = already + count;
    return Lease(ledger_, user, count);
}

std::size_t DescriptorBudget::heldBy(uid_t user) const {
    const std::lock_guard lock(ledger_->mutex);
    const auto held = ledger_->heldBy.find(user);
    return held == ledger_->heldBy.end() ? 0 : held->second;
}

std::optional<uid_t> DescriptorBudget::largestHolder() const {
    const std::lock_guard lock(ledger_->mutex);
    // Among equals the lowest uid wins, being first in the map.
    const auto largest = std::max_element(ledger_->heldBy.begin(), ledger_->heldBy.end(),
                                          [](const auto& one, const auto& other) { return one.second < other.second; });
    if (largest == ledger_->heldBy.end()) return std::nullopt;
    return largest->first;
}

std::size_t raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised{limit.rlim_max, limit.rlim_max};
        // If raising fails, the soft limit read above still stands.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    // select() is never used here, so descriptors past 1024 are fine.
    return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

}  // namespace brackenfold::platform::linux_transparent_proxy
