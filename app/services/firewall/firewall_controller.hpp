#pragma once

// The app's switch for the content filter. It asks the system to activate
// the filter service (installing or replacing it), turns the system's filter
// configuration on and off, keeps the running service in step with the copy
// the app carries, and reports where all this stands as one status the
// screens follow. It never talks to the filter itself: once activated and
// enabled, the system runs it and it enforces the rules without the app.
//
// One per main window, living on the main thread. Held by a shared_ptr,
// because the system's answers may arrive after the window has let go.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QString>

#include "app/services/diagnostics/app_diagnostics.hpp"
#include "platform/defaults/user_defaults.hpp"
#include "platform/dispatch/dispatcher.hpp"
#include "platform/log/unified_log.hpp"
#include "platform/netconfig/filter_manager.hpp"
#include "platform/sysext/system_extension_manager.hpp"
#include "shared/diagnostic_log.hpp"

namespace brackenfold::app {

class FirewallController final : public QObject, public std::enable_shared_from_this<FirewallController> {
    Q_OBJECT
    Q_PROPERTY(QString statusName READ statusName NOTIFY statusChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY statusChanged)
    Q_PROPERTY(bool stateResolved READ stateResolved NOTIFY stateResolvedChanged)
    Q_PROPERTY(bool consentGranted READ consentGranted WRITE setConsentGranted)

public:
    struct Status {
        enum class Case {
            // Off, or never turned on in this run.
            idle,
            // An activation request is out.
            activating,
            // The system waits for someone to approve the filter service.
            needsApproval,
            // The activation finishes only after the computer restarts.
            needsReboot,
            // The filter configuration is being loaded, created and saved enabled.
            enabling,
            // A newer filter service is being swapped in.
            updating,
            enabled,
            // The last step failed; `message` is the sentence shown.
            failed,
            // Beside the filter daemon's demonstration: its filter plays a
            // scenario's connections and holds them to the rules, and the
            // system's own filter is neither asked about nor changed.
            demonstration,
        };

        Case kind = Case::idle;
        std::string message;

        // Whether the filter holds connections to the rules now. Every
        // sentence that says rules are (or are not) enforced asks this,
        // so no screen tells another story than the top bar. An update
        // swaps the service with filtering off, so it does not count.
        bool enforcing() const { return kind == Case::enabled || kind == Case::demonstration; }

        static Status failed(std::string message) { return {Case::failed, std::move(message)}; }
        friend bool operator==(const Status&, const Status&) = default;
    };

    struct Services {
        std::shared_ptr<platform::sysext::SystemExtensionManager> extensions;
        std::shared_ptr<platform::netconfig::FilterManager> filter;
        // Its main queue runs on the thread that owns the controller.
        std::shared_ptr<platform::dispatch::Dispatcher> dispatcher;
        // The app's diagnostics log: written, started, and given the stored
        // recording detail. Outlives the controller.
        shared::DiagnosticLog* log = nullptr;
        platform::defaults::UserDefaults* defaults = nullptr;
        // Category "controller".
        platform::log::Logger unifiedLog;
        // The app's identifier followed by ".Filter".
        std::string extensionIdentifier;
        // The build version of the filter service the app carries; absent
        // when it cannot be read. Asked anew at every use.
        std::function<std::optional<std::string>()> bundledExtensionVersion;
        std::function<std::string()> appVersion;
        // The operating system and kernel, for the launch record.
        std::function<std::string()> systemVersion;
        std::function<bool()> countryDatabaseAvailable;
        std::function<void()> startUsageStatistics;
        // Registers a handler run once when the app is about to quit.
        std::function<void(std::function<void()>)> whenQuitting;
        // The filter daemon plays its demonstration beside this app, in the
        // app's shared directory; the status is then `demonstration` and
        // the system's filter is left alone.
        bool besideDemonstration = false;
    };

    static std::shared_ptr<FirewallController> create(Services services);
    ~FirewallController() override;
    FirewallController(const FirewallController&) = delete;
    FirewallController& operator=(const FirewallController&) = delete;

    // When the window is first shown and whenever consent becomes given:
    // records the launch (once), starts the usage statistics (once, with
    // consent), reads the saved filter configuration and resolves the status.
    void refreshState();
    // Activation, then the filter configuration. Refused without consent and
    // beside a demonstration.
    void enable();
    // Disables the filter configuration; the service stays installed.
    // Refused beside a demonstration.
    void disable();

    const Status& status() const { return status_; }
    QString statusName() const;
    QString failureMessage() const { return QString::fromStdString(status_.message); }
    bool stateResolved() const { return stateResolved_; }
    bool consentGranted() const { return consentGranted_; }
    void setConsentGranted(bool granted) { consentGranted_ = granted; }

    // The sentence for a failed extension request.
    static std::string describe(const platform::Error& error);

signals:
    // After every assignment, also of an equal value.
    void statusChanged();
    void stateResolvedChanged();

private:
    explicit FirewallController(Services services);

    // `fromServiceCheck`: the status says how the filter service was found,
    // so a later check may correct it.
    void setStatus(Status status, bool fromServiceCheck = false);
    void setStateResolved();
    void record(shared::DiagnosticLevel level, shared::DiagnosticEvent event, std::string message,
                DiagnosticFields fields = {}) const;
    std::string bundledVersionText() const;
    // Whether `request` is refused because a demonstration runs beside the
    // app; a refusal is recorded.
    bool refusedBesideDemonstration(std::string_view request) const;

    void recordLaunchOnce();
    void launchConfigurationRead(const std::optional<platform::Error>& error);
    void launchServiceStateRead(const platform::netconfig::ServiceState& state);
    // Asks how the filter service stands; `then` runs with it on the main queue.
    void checkFilterService(std::function<void(FirewallController&, const platform::netconfig::ServiceState&)> then);
    // Enabled only when the service runs; enabling while it starts; else
    // failed with the reason.
    void showFilterService(const platform::netconfig::ServiceState& state);
    void recheckStartingService();
    void submit(platform::sysext::Request request);
    platform::sysext::RequestDelegate delegate();
    void needsUserApproval();
    void requestFinished(platform::sysext::RequestId id, platform::sysext::RequestResult result);
    void requestFailed(platform::sysext::RequestId id, const std::string& sentence, int code,
                       const std::string& domain);

    // The filter configuration and the update-safe swap.
    void enableFiltering();
    void filteringSaved(const std::optional<platform::Error>& error);
    void checkForExtensionUpdate();
    void handleFoundProperties(const std::vector<platform::sysext::ExtensionProperties>& properties);
    void performUpdateSwap();
    // Whether a swap was running; it is not any more.
    bool endSwap();
    void filteringDisabledForSwap(const std::optional<platform::Error>& error);

    const Services services_;
    const std::shared_ptr<platform::dispatch::Queue> main_;
    Status status_;
    bool stateResolved_ = false;
    bool statusFromServiceCheck_ = false;
    std::optional<platform::sysext::RequestId> propertiesRequest_;
    bool swapInProgress_ = false;
    // The controller itself while a swap runs: filtering is off then, and it
    // must come back on even when the window closes meanwhile.
    std::shared_ptr<FirewallController> swapHold_;
    bool launchRecorded_ = false;
    bool usageStatsStarted_ = false;
    bool consentGranted_ = false;
};

}  // namespace brackenfold::app
