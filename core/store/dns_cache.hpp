#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/flow/ip_address.hpp"
#include "core/flow/ip_address_hash.hpp"

namespace nerit::store {

// The host name each remote address was last seen under in a DNS answer,
// for a bounded number of addresses. Evicts by first arrival: renaming an
// address keeps its place in line. Names only label flows; no verdict reads
// them. No lock of its own: the owner calls it only under its lock.
class DnsCache {
public:
    static constexpr std::size_t kDefaultCapacity = 8192;

    DnsCache() : DnsCache(kDefaultCapacity) {}
    // A capacity of 0 is raised to 1.
    static DnsCache with_capacity(std::size_t capacity) { return DnsCache(capacity); }

    std::optional<std::string> lookup(const flow::IpAddress& ip) const;
    // An empty name is ignored and never erases a name recorded earlier.
    void record(const flow::IpAddress& ip, std::string name);

private:
    explicit DnsCache(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    std::deque<flow::IpAddress> queue_;
    std::unordered_map<flow::IpAddress, std::string, flow::IpAddressHash> names_;
    std::size_t capacity_;
};

}  // namespace nerit::store
