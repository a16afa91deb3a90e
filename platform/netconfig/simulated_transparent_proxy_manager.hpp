#pragma once

// A transparent-proxy manager whose every operation (load all, save, load,
// start, stop, of any of its configurations) waits in one queue until the
// test answers it, on the test's thread, oldest first. A successful answer
// has the effect the real manager's would: saves store, loads read the store,
// a start runs only a configuration stored as enabled.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/netconfig/transparent_proxy_manager.hpp"

namespace brackenfold::platform::netconfig {

class SimulatedTransparentProxyManager final : public TransparentProxyManager {
public:
    enum class Operation { loadAll, save, load, start, stop };

    SimulatedTransparentProxyManager();

    void loadAllFromPreferences(LoadAllCompletion completion) override;
    std::shared_ptr<TransparentProxyConfiguration> makeConfiguration() override;

    // The stored configurations, in order.
    std::vector<ProxySettings> stored() const;
    void setStored(std::vector<ProxySettings> configurations);
    // The status of the stored configuration at `index`.
    TunnelStatus status(std::size_t index) const;

    // The operations waiting for an answer, oldest first.
    std::vector<Operation> pending() const;
    // Every operation asked for so far, in order.
    std::vector<Operation> requested() const;
    // Answers the oldest waiting operation and returns which it was; absent
    // when none waits. With `error` the operation fails with it and changes
    // nothing.
    std::optional<Operation> completeNext(std::optional<Error> error = std::nullopt);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace brackenfold::platform::netconfig
