#pragma once

// The app's switch for site blocking: it activates the browser proxy
// service, creates or reuses the app's one transparent-proxy configuration
// and starts it, and stops and disables it again. What the proxy does once it
// runs is its own business; this only asks the system to install and run it.
//
// `enabled` is what the switch shows, and it shows the truth: on from the
// moment the user turns site blocking on while the system works through it,
// off again when that fails, and, when the app starts or the settings card
// asks, whether the proxy configuration is in fact running.
//
// One shared instance on the main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "platform/defaults/user_defaults.hpp"
#include "platform/dispatch/dispatcher.hpp"
#include "platform/log/unified_log.hpp"
#include "platform/netconfig/transparent_proxy_manager.hpp"
#include "platform/sysext/system_extension_manager.hpp"

namespace brackenfold::app {

class ProxyController final : public QObject, public std::enable_shared_from_this<ProxyController> {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(bool needsApproval READ needsApproval NOTIFY needsApprovalChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(bool consentGranted READ consentGranted WRITE setConsentGranted)

public:
    static constexpr std::string_view defaultsKey = "siteBlockingEnabled";

    struct Services {
        std::shared_ptr<platform::sysext::SystemExtensionManager> extensions;
        std::shared_ptr<platform::netconfig::TransparentProxyManager> proxies;
        // Its main queue runs on the thread that owns the controller; its
        // concurrent work asks the system whether the proxy runs.
        std::shared_ptr<platform::dispatch::Dispatcher> dispatcher;
        platform::defaults::UserDefaults* defaults = nullptr;
        // Category "proxy".
        platform::log::Logger log;
        // The app's identifier followed by ".Proxy".
        std::string extensionIdentifier;
    };

    // The app's controller on the system's services, created on first use on
    // the main thread.
    static ProxyController& shared();

    // Asks the system at once whether the proxy runs (`refresh`).
    static std::shared_ptr<ProxyController> create(Services services);
    ~ProxyController() override;
    ProxyController(const ProxyController&) = delete;
    ProxyController& operator=(const ProxyController&) = delete;

    Q_INVOKABLE void enable();
    Q_INVOKABLE void disable();
    // Reads from the system whether the app's configuration runs, and shows
    // and stores that; ignored while enabling or disabling is under way.
    Q_INVOKABLE void refresh();

    bool enabled() const { return enabled_; }
    bool needsApproval() const { return needsApproval_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    QString lastErrorText() const { return QString::fromStdString(lastError_.value_or(std::string())); }
    bool consentGranted() const { return consentGranted_; }
    void setConsentGranted(bool granted) { consentGranted_ = granted; }

signals:
    // After every assignment, also of an equal value.
    void enabledChanged();
    void needsApprovalChanged();
    void lastErrorChanged();

private:
    using Configuration = std::shared_ptr<platform::netconfig::TransparentProxyConfiguration>;

    explicit ProxyController(Services services);

    void setEnabled(bool enabled);
    void setNeedsApproval(bool needsApproval);
    void setLastError(std::optional<std::string> message);
    void store(bool enabled);

    platform::sysext::RequestDelegate delegate(std::uint64_t attempt);
    // The steps after a finished activation; each goes on only while
    // `attempt` is still the current one.
    void configureAndStart(std::uint64_t attempt);
    void saved(std::uint64_t attempt, Configuration configuration);
    void reloaded(std::uint64_t attempt, Configuration configuration);
    void started(std::uint64_t attempt, const Configuration& configuration,
                 const std::optional<platform::Error>& error);
    bool current(std::uint64_t attempt) const { return working_ && attempt == attempt_; }
    void fail(std::uint64_t attempt, const std::string& message);
    void tearDown(const Configuration& configuration);

    void refreshed(std::uint64_t attempt, Configuration configuration, bool running);

    const Services services_;
    const std::shared_ptr<platform::dispatch::Queue> main_;
    bool enabled_ = false;
    bool needsApproval_ = false;
    std::optional<std::string> lastError_;
    bool consentGranted_ = false;
    // The configuration last saved, reloaded and started, or found running.
    Configuration manager_;
    // Every enable, disable and refresh starts a new attempt; answers of an
    // older one are dropped.
    std::uint64_t attempt_ = 0;
    // An enable's chain is under way.
    bool working_ = false;
    // The attempt of a disable still finding the configuration to stop.
    std::optional<std::uint64_t> findingToStop_;
};

}  // namespace brackenfold::app
