#include "app/shell/window/updater.hpp"

#include <QPointer>

namespace brackenfold::app {

UpdaterModel::UpdaterModel(std::unique_ptr<Updater> updater, QObject* parent)
    : QObject(parent), updater_(std::move(updater)) {
    updater_->observeCanCheck([self = QPointer<UpdaterModel>(this)](bool can) {
        if (!self || self->canCheck_ == can) return;
        self->canCheck_ = can;
        emit self->canCheckForUpdatesChanged();
    });
}

void UpdaterModel::setAutomaticChecks(bool on) {
    updater_->setAutomaticChecks(on);
    emit automaticChecksChanged();
}

void UpdaterModel::checkForUpdates() {
    if (!canCheck_) return;
    updater_->checkForUpdates([self = QPointer<UpdaterModel>(this)](std::string sentence) {
        if (!self) return;
        self->lastAnswer_ = QString::fromStdString(sentence);
        emit self->answered();
    });
}

}  // namespace brackenfold::app
