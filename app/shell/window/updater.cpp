/*
 * Passes the updater's state and answers on to QML. Both callbacks hold a QPointer instead of a
 * bare this, so one that runs after the model is gone does nothing.
 */
#include "app/shell/window/updater.hpp"

#include <QPointer>

namespace brackenfold::app {

UpdaterModel::UpdaterModel(std::unique_ptr<Updater> updater, QObject* parent)
    : QObject(parent), updater_(std::move(updater)) {
    // The updater is used at once, so it must not be null.
    updater_->observeCanCheck([self = QPointer<UpdaterModel>(this)](bool can) {
        // A repeated value is dropped, so the signal marks a real change.
        if (!self || self->canCheck_ == can) return;
        self->canCheck_ = can;
        emit self->canCheckForUpdatesChanged();
    });
}

std::string OfflineUpdater::sentence(platform::bundle::InstallKind installed) {
    return "Updates come from " + std::string(platform::bundle::updateSource(installed)) +
           ". Brackenfold never looks for updates over the network itself, and nothing about you is sent.";
}

void UpdaterModel::checkForUpdates() {
    // While checking is not possible the call does nothing, and no answer follows.
    if (!canCheck_) return;
    updater_->checkForUpdates([self = QPointer<UpdaterModel>(this)](std::string sentence) {
        if (!self) return;
        self->lastAnswer_ = QString::fromStdString(sentence);
        emit self->answered();
    });
}

}  // namespace brackenfold::app
