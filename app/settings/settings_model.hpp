#pragma once

// The model of the settings screen's data pane: the history limits, and the
// two destructive actions with their confirmations, busy flags and outcome
// sentences. The app never writes the history: it asks the filter daemon to
// clear it (a notification), waits a moment and counts what is left through
// a read-only handle. Deleting the diagnostics logs is one purge.
//
// Nothing is erased without a real request: the screen opens a confirmation
// (`confirmingHistory`, `confirmingLogs`) and only confirming that one runs
// the action, once. One model per settings screen, on the main thread; the
// count runs off it and its result is dropped when the model is gone.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/settings/settings_logic.hpp"
#include "core/ffi/history_records.hpp"
#include "platform/dispatch/dispatcher.hpp"
#include "platform/notify/notification_center.hpp"
#include "platform/paths/shared_location.hpp"

namespace brackenfold::app::settings {

class SettingsModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings services make the settings model")
    Q_PROPERTY(bool confirmingHistory READ confirmingHistory WRITE setConfirmingHistory NOTIFY changed)
    Q_PROPERTY(bool confirmingLogs READ confirmingLogs WRITE setConfirmingLogs NOTIFY changed)
    Q_PROPERTY(bool clearingHistory READ clearingHistory NOTIFY changed)
    Q_PROPERTY(bool clearingLogs READ clearingLogs NOTIFY changed)
    Q_PROPERTY(QString historyMessage READ historyMessageText NOTIFY changed)
    Q_PROPERTY(QString logsMessage READ logsMessageText NOTIFY changed)
    Q_PROPERTY(QString retentionSentence READ retentionSentenceText CONSTANT)

public:
    // What the filter daemon needs to notice a clear before the count.
    static constexpr std::chrono::milliseconds clearWait{750};

    struct Services {
        // Main queue for the wait, concurrent work for the count.
        std::shared_ptr<platform::dispatch::Dispatcher> dispatcher;
        platform::notify::NotificationCenter* center = nullptr;
        std::string historyClearNotification;
        std::filesystem::path historyPath;
        // Blocking; called off the main thread.
        std::function<RemainingHistory(const std::filesystem::path&)> countRemaining;
        // Deletes both roles' log files; true when none is left.
        std::function<bool()> purgeLogs;
        platform::paths::SharedLocation shared;
        nerit::RetentionPolicy retention;
    };

    // Over this machine's shared directory, notifications and logs.
    static Services systemServices();

    explicit SettingsModel(Services services, QObject* parent = nullptr);

    bool confirmingHistory() const { return confirmingHistory_; }
    bool confirmingLogs() const { return confirmingLogs_; }
    void setConfirmingHistory(bool showing);
    void setConfirmingLogs(bool showing);
    bool clearingHistory() const { return clearingHistory_; }
    bool clearingLogs() const { return clearingLogs_; }
    const std::optional<std::string>& historyMessage() const { return historyMessage_; }
    const std::optional<std::string>& logsMessage() const { return logsMessage_; }
    const nerit::RetentionPolicy& retention() const { return services_.retention; }

    // The confirmations' destructive buttons: each runs its action only
    // while its confirmation is open, and closes it.
    Q_INVOKABLE void confirmHistoryClear(bool filterEnabled);
    Q_INVOKABLE void confirmLogsDeletion();

    // Refused while the filter does not run (nobody would clear); ignored
    // while a clear waits for its count.
    void clearHistory(bool filterEnabled);
    // Ignored while a deletion runs.
    void clearLogs();

signals:
    void changed();

private:
    QString historyMessageText() const { return QString::fromStdString(historyMessage_.value_or(std::string())); }
    QString logsMessageText() const { return QString::fromStdString(logsMessage_.value_or(std::string())); }
    QString retentionSentenceText() const;
    void countRemaining();
    void historyCounted(const RemainingHistory& remaining);

    const Services services_;
    bool confirmingHistory_ = false;
    bool confirmingLogs_ = false;
    bool clearingHistory_ = false;
    bool clearingLogs_ = false;
    std::optional<std::string> historyMessage_;
    std::optional<std::string> logsMessage_;
};

}  // namespace brackenfold::app::settings
