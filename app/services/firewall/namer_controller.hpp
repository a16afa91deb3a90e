#pragma once

// The app's switch for the naming helper: registers it with the system to
// run as root, unregisters it, and mirrors the system's registration state.
// The app never starts or talks to the helper; it only reads the names the
// helper writes. One shared instance on the main thread.

#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "platform/daemon_service/daemon_service.hpp"
#include "platform/dispatch/dispatcher.hpp"
#include "platform/log/unified_log.hpp"

namespace brackenfold::app {

class NamerController final : public QObject, public std::enable_shared_from_this<NamerController> {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(bool needsApproval READ needsApproval NOTIFY needsApprovalChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    struct Services {
        std::shared_ptr<platform::daemon_service::DaemonService> daemon;
        // The system is asked off the main thread (its concurrent work); the
        // answers land on the main queue.
        std::shared_ptr<platform::dispatch::Dispatcher> dispatcher;
        // Category "namer".
        platform::log::Logger log;
    };

    static NamerController& shared();

    // Reads the registration state once.
    static std::shared_ptr<NamerController> create(Services services);
    ~NamerController() override;
    NamerController(const NamerController&) = delete;
    NamerController& operator=(const NamerController&) = delete;

    // Reads the registration state into `enabled` and `needsApproval`.
    Q_INVOKABLE void refresh();
    // Registers the helper (the system may ask for authentication), then refreshes.
    Q_INVOKABLE void enable();
    // Unregisters the helper, then refreshes; a failure is only logged.
    Q_INVOKABLE void disable();

    bool enabled() const { return enabled_; }
    bool needsApproval() const { return needsApproval_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    QString lastErrorText() const { return QString::fromStdString(lastError_.value_or(std::string())); }

signals:
    // After every assignment, also of an equal value.
    void enabledChanged();
    void needsApprovalChanged();
    void lastErrorChanged();

private:
    explicit NamerController(Services services);

    void show(platform::daemon_service::Status status);
    void setLastError(std::optional<std::string> message);

    const Services services_;
    const std::shared_ptr<platform::dispatch::Queue> main_;
    bool enabled_ = false;
    bool needsApproval_ = false;
    std::optional<std::string> lastError_;
};

}  // namespace brackenfold::app
