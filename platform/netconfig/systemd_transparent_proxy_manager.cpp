/*
 * Stores, loads, starts and stops the one transparent proxy, and reports its status from the
 * systemd unit. The manager and the configurations it hands out share one context, which holds the
 * worker, the admin client, the waiting activations and a count of queued disabling saves. Changes
 * go through `runAdmin`, which chooses the command only when its job reaches the front of the
 * worker's queue, so the choice reflects what earlier jobs did. Loads are jobs on the same worker,
 * whereas the status is queried on the calling thread.
 */
#include "platform/netconfig/systemd_transparent_proxy_manager.hpp"

#include <atomic>
#include <functional>
#include <optional>

#include "platform/netconfig/admin_outcome_error.hpp"
#include "platform/privileged/admin_client.hpp"
#include "platform/privileged/configuration_document.hpp"
#include "platform/privileged/unit_query.hpp"

namespace brackenfold::platform::netconfig {

// Shared ownership lets a configuration, and the jobs it queued, go on working after the manager
// is gone. It is handed out as const, which is why the counter has to be mutable; it is atomic
// because callers raise it while the worker reads and lowers it.
struct SystemdTransparentProxyManager::Context {
    privileged::Installation installation;
    privileged::AdminClient admin;
    std::shared_ptr<privileged::SerialWorker> worker;
    std::shared_ptr<privileged::PendingInstalls> pendingInstalls;
    // Saves with the proxy disabled that are queued but have not run: each
    // stops the unit too.
    mutable std::atomic<int> queuedDisablingSaves{0};
};

// The manager's friend, so named outside an anonymous namespace.
class SystemdTransparentProxyConfiguration final
    : public TransparentProxyConfiguration,
      public std::enable_shared_from_this<SystemdTransparentProxyConfiguration> {
public:
    using Context = SystemdTransparentProxyManager::Context;

    SystemdTransparentProxyConfiguration(std::shared_ptr<const Context> context, ProxySettings settings)
        : context_(std::move(context)) {
        replaceSettings(std::move(settings));
    }

    // The fields are copied once, so the counter and the stored value agree on `enabled` even if a
    // setter runs in between.
    void saveToPreferences(Completion completion) override {
        const ProxySettings saved = settings();
        // Counted before the job is posted, on the caller's thread, so that a stop already waiting
        // in the queue can see this save coming.
        if (!saved.enabled) ++context_->queuedDisablingSaves;
        runAdmin(
            [context = context_, saved]() -> std::optional<privileged::AdminCommand> {
                // Lowered as soon as the save's turn comes: a stop that runs later finds 0 again
                // and issues its own command.
                if (!saved.enabled) --context->queuedDisablingSaves;
                // The activation is taken here rather than at the call, so one that was added
                // while the save was waiting is still carried out.
                return privileged::SaveProxy{saved, context->pendingInstalls->take(privileged::Daemon::proxy)};
            },
            std::move(completion));
    }

    void loadFromPreferences(Completion completion) override {
        context_->worker->post([self = shared_from_this(), completion = std::move(completion)] {
            const auto document =
                privileged::readConfigurationDocument(self->context_->installation.configurationFile());
            std::optional<Error> error;
            if (!document) {
                error = unreadableConfigurationError();
            } else if (!document->transparentProxy) {
                // A readable document without a proxy section is an error here, unlike in
                // `loadAllFromPreferences`, because this object stands for a configuration that
                // was expected to exist. The fields keep their values.
                error = makeError(ErrorCode::stale, "The site-blocking configuration is no longer stored.");
            } else {
                self->replaceSettings(*document->transparentProxy);
            }
            if (completion) completion(std::move(error));
        });
    }

    void startTunnel(Completion completion) override {
        runAdmin(
            []() -> std::optional<privileged::AdminCommand> {
                // Saving it enabled has started it already, most of the time.
                if (privileged::unitActivity(privileged::Daemon::proxy) == privileged::UnitActivity::active) {
                    // Without a command `runAdmin` reports success, so a proxy that already runs
                    // costs no authentication.
                    return std::nullopt;
                }
                return privileged::StartProxy{};
            },
            std::move(completion));
    }

    void stopTunnel(Completion completion) override {
        runAdmin(
            [context = context_]() -> std::optional<privileged::AdminCommand> {
                // Switching off stops and then saves disabled; that save stops
                // the unit as well, and one switch asks for one authentication.
                if (context->queuedDisablingSaves > 0) return std::nullopt;
                // With a stop and then a disabling save queued, the counter is 1 when the stop
                // runs, so it yields no command and the save does the stopping. With the counter
                // at 0 the stop asks the helper itself.
                return privileged::StopProxy{};
            },
            std::move(completion));
    }

    // This does not go through the worker: the caller waits for the unit query, and the answer may
    // precede changes that are still queued.
    TunnelStatus status() const override {
        switch (privileged::unitActivity(privileged::Daemon::proxy)) {
            case privileged::UnitActivity::active: return TunnelStatus::connected;
            case privileged::UnitActivity::activating: return TunnelStatus::connecting;
            case privileged::UnitActivity::deactivating: return TunnelStatus::disconnecting;
            case privileged::UnitActivity::inactive: return TunnelStatus::disconnected;
            case privileged::UnitActivity::unknown: break;
        }
        // Reached when the unit's activity could not be determined, which is kept apart from a
        // unit known to be inactive.
        return TunnelStatus::invalid;
    }

private:
    // Runs the command that `decide` picks on the worker, when it had the
    // last word; none means there is nothing to do.
    void runAdmin(std::function<std::optional<privileged::AdminCommand>()> decide, Completion completion) {
        // The job holds the configuration itself, so a caller may drop its last reference right
        // after asking.
        context_->worker->post(
            [self = shared_from_this(), decide = std::move(decide), completion = std::move(completion)] {
                const auto command = decide();
                const auto outcome =
                    command ? self->context_->admin.run(*command) : privileged::AdminOutcome::succeeded;
                if (completion) completion(errorOf(outcome));
            });
    }

    std::shared_ptr<const Context> context_;
};

// The admin client gets its own copy of the installation, next to the one that loads use to find
// the file.
SystemdTransparentProxyManager::SystemdTransparentProxyManager(
    privileged::Installation installation, std::shared_ptr<privileged::SerialWorker> worker,
    std::shared_ptr<privileged::PendingInstalls> pendingInstalls)
    : context_(std::make_shared<const Context>(installation, privileged::AdminClient(installation), std::move(worker),
                                               std::move(pendingInstalls))) {}

void SystemdTransparentProxyManager::loadAllFromPreferences(LoadAllCompletion completion) {
    context_->worker->post([context = context_, completion = std::move(completion)] {
        const auto document = privileged::readConfigurationDocument(context->installation.configurationFile());
        std::vector<std::shared_ptr<TransparentProxyConfiguration>> configurations;
        std::optional<Error> error;
        if (!document) {
            // The list stays empty on this path, so only the error tells an unreadable file from
            // one that stores no proxy.
            error = unreadableConfigurationError();
        } else if (document->transparentProxy) {
            configurations.push_back(
                std::make_shared<SystemdTransparentProxyConfiguration>(context, *document->transparentProxy));
        }
        if (completion) completion(std::move(configurations), std::move(error));
    });
}

// Nothing is written here and no job is queued; the defaults live only in memory until a save.
std::shared_ptr<TransparentProxyConfiguration> SystemdTransparentProxyManager::makeConfiguration() {
    return std::make_shared<SystemdTransparentProxyConfiguration>(context_, ProxySettings{});
}

}  // namespace brackenfold::platform::netconfig
