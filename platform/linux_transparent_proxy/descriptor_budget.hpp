#pragma once

// The descriptors the proxy's flows may hold, shared out between the users
// whose programs make the flows. Every program's port-443 connection goes
// through the proxy: if one user's flood could take every descriptor, no
// other user could reach any HTTPS server. So no user holds more than a
// share of them, whatever that user's programs open.

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace brackenfold::platform::linux_transparent_proxy {

class DescriptorBudget {
public:
    // Kept for the process itself: listeners, threads' wake-ups, netlink,
    // the log and the identity lookups.
    static constexpr std::size_t reserved = 64;
    // The flows whose program could not be found (its socket closed before
    // it was looked up) count as this user's, and all of them together may
    // hold only a few descriptors: otherwise sockets closed at once would
    // make a user of their own with a whole share.
    static constexpr uid_t unknownOwner = static_cast<uid_t>(-1);
    static constexpr std::size_t unknownOwnersShare = 64;

    // Descriptors a flow may hold, given back when the flow goes.
    class Lease {
    public:
        Lease() = default;
        ~Lease();
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

    private:
        friend class DescriptorBudget;
        struct Ledger;
        Lease(std::shared_ptr<Ledger> ledger, uid_t user, std::size_t count)
            : ledger_(std::move(ledger)), user_(user), count_(count) {}
        void giveBack();

        std::shared_ptr<Ledger> ledger_;
        uid_t user_ = 0;
        std::size_t count_ = 0;
    };

    // `limit`: the process's limit on open descriptors. One user's share is
    // half of what is left after `reserved`: a flood leaves the other half
    // to everyone else.
    explicit DescriptorBudget(std::size_t limit);

    // `count` descriptors for a flow of `user`; absent when that would take
    // the user past their share, or the whole budget past its end.
    std::optional<Lease> take(uid_t user, std::size_t count);
    std::size_t share() const { return share_; }
    std::size_t shareOf(uid_t user) const {
        return user == unknownOwner ? std::min(unknownOwnersShare, share_) : share_;
    }
    // What all users' flows together may hold.
    std::size_t total() const { return total_; }
    std::size_t heldBy(uid_t user) const;
    // The user holding most now; absent while nobody holds any.
    std::optional<uid_t> largestHolder() const;

private:
    std::size_t total_;
    std::size_t share_;
    std::shared_ptr<Lease::Ledger> ledger_;
};

// The process's limit on open descriptors, raised first to the hard limit.
std::size_t raiseDescriptorLimit();

}  // namespace brackenfold::platform::linux_transparent_proxy
