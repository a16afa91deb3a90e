#pragma once

#include <cstddef>

#include "core/flow/ip_address.hpp"

namespace nerit::flow {

// For maps keyed by address. The family is part of the key: 192.0.2.1 and
// ::ffff:192.0.2.1 are two keys, as they compare unequal.
struct IpAddressHash {
    std::size_t operator()(const IpAddress& ip) const noexcept;
};

}  // namespace nerit::flow
