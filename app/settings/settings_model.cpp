/*
 * Runs the two destructive actions of the settings data pane and turns their outcomes into
 * sentences. A history clear posts a notification, waits, counts the remaining rows on a
 * concurrent queue and comes back to the main queue with the result; clearingHistory_ stays set
 * along that path and blocks a second run. A log deletion runs from start to end inside one call.
 * State is changed before the shared changed signal goes out, so listeners read the new values.
 */
#include "app/settings/settings_model.hpp"

#include <QPointer>

#include "app/services/qt/qt_dispatcher.hpp"
#include "app/settings/remaining_history.hpp"
#include "core/ffi/history_store.hpp"
#include "shared/diagnostic_log.hpp"
#include "shared/shared_store.hpp"

namespace brackenfold::app::settings {

SettingsModel::Services SettingsModel::systemServices() {
    return {
        .dispatcher = qtDispatcher(),
        .center = &platform::notify::systemCenter(),
        .historyClearNotification = shared::SharedStore::historyClearNotification(),
        .historyPath = systemHistoryPath(),
        .countRemaining = countRemainingHistory,
        .purgeLogs = [] { return shared::DiagnosticLog::purge(); },
        .shared = platform::paths::SharedLocation::system(),
        .retention = nerit::history_retention_policy(),
    };
}

SettingsModel::SettingsModel(Services services, QObject* parent) : QObject(parent), services_(std::move(services)) {}

void SettingsModel::setConfirmingHistory(bool showing) {
    if (confirmingHistory_ == showing) return;
    confirmingHistory_ = showing;
    emit changed();
}

void SettingsModel::setConfirmingLogs(bool showing) {
    if (confirmingLogs_ == showing) return;
    confirmingLogs_ = showing;
    emit changed();
}

QString SettingsModel::retentionSentenceText() const {
    return QString::fromStdString(
        retentionSentence(services_.retention.max_age_days, services_.retention.max_size_mb));
}

void SettingsModel::confirmHistoryClear(bool filterEnabled) {
    if (!confirmingHistory_) return;
    // Closed before the clear starts, so a second press stops at the check above, even when the
    // clear itself is refused.
    setConfirmingHistory(false);
    clearHistory(filterEnabled);
}

void SettingsModel::confirmLogsDeletion() {
    if (!confirmingLogs_) return;
    setConfirmingLogs(false);
    clearLogs();
}

void SettingsModel::clearHistory(bool filterEnabled) {
    // Checked before the filter state, so a call made during the wait leaves the message and the
    // pending count alone.
    if (clearingHistory_) return;
    if (!filterEnabled) {
        historyMessage_ = historyClearRefusal();
        emit changed();
        return;
    }
    // Posted before the busy flag is set: a failed post schedules no count and leaves the model
    // ready for another try.
    if (!services_.center->post(services_.historyClearNotification)) {
        historyMessage_ = historyClearNotPosted();
        emit changed();
        return;
    }
    clearingHistory_ = true;
    historyMessage_.reset();
    emit changed();
    // The QPointer turns null when the model is destroyed, so a timer that outlives it does
    // nothing.
    services_.dispatcher->mainQueue()->after(clearWait, [self = QPointer<SettingsModel>(this)] {
        if (self) self->countRemaining();
    });
}

void SettingsModel::countRemaining() {
    // The count function, path and main queue are copied into the task, because the model and its
    // services_ may be gone while the count runs.
    services_.dispatcher->concurrent([self = QPointer<SettingsModel>(this), count = services_.countRemaining,
                                      path = services_.historyPath, main = services_.dispatcher->mainQueue()] {
        const RemainingHistory remaining = count(path);
        // The pointer is only looked at back on the main thread, where the
        // model lives and dies.
        main->async([self, remaining] {
            if (self) self->historyCounted(remaining);
        });
    });
}

void SettingsModel::historyCounted(const RemainingHistory& remaining) {
    clearingHistory_ = false;
    historyMessage_ = historyClearResult(remaining);
    emit changed();
}

void SettingsModel::clearLogs() {
    if (clearingLogs_) return;
    clearingLogs_ = true;
    logsMessage_.reset();
    emit changed();
    // Blocks until the purge returns, so listeners see clearingLogs true in the first signal and
    // false in the second.
    const bool allDeleted = services_.purgeLogs();
    clearingLogs_ = false;
    logsMessage_ = logsDeletionResult(allDeleted, services_.shared);
    emit changed();
}

}  // namespace brackenfold::app::settings
