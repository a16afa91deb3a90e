#pragma once

// Checking for updates. On Linux the app is installed and updated by the
// system's package manager, or installed again from a new checkout of its
// source, so the updater the app ships with is offline: it never opens a
// network connection (the consent screen promises none), schedules nothing,
// and answers a check by saying where updates come from for this copy.
// Another updater (a configured feed) would implement the same interface.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/bundle/install_kind.hpp"

namespace brackenfold::app {

// Called on the main thread; reports on the main thread.
class Updater {
public:
    virtual ~Updater() = default;
    // Whether a user-initiated check may start now; `changed` is called with
    // every new value, the current one first.
    virtual void observeCanCheck(std::function<void(bool)> changed) = 0;
    // A user-initiated check; `answered` gets the sentence to show.
    virtual void checkForUpdates(std::function<void(std::string)> answered) = 0;
};

class OfflineUpdater final : public Updater {
public:
    explicit OfflineUpdater(platform::bundle::InstallKind installed = platform::bundle::runningInstallKind())
        : installed_(installed) {}

    // "Updates come from <source>. Brackenfold never looks …": the card's
    // text and the answer to a check.
    static std::string sentence(platform::bundle::InstallKind installed);

    void observeCanCheck(std::function<void(bool)> changed) override { changed(true); }
    void checkForUpdates(std::function<void(std::string)> answered) override { answered(sentence(installed_)); }

private:
    platform::bundle::InstallKind installed_;
};

class UpdaterModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app provides its update model")
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(QString lastAnswer READ lastAnswer NOTIFY answered)

public:
    explicit UpdaterModel(std::unique_ptr<Updater> updater, QObject* parent = nullptr);

    bool canCheckForUpdates() const { return canCheck_; }
    QString lastAnswer() const { return lastAnswer_; }
    Updater& updater() { return *updater_; }

    // Does nothing while no check may start.
    Q_INVOKABLE void checkForUpdates();

signals:
    void canCheckForUpdatesChanged();
    void answered();

private:
    std::unique_ptr<Updater> updater_;
    bool canCheck_ = false;
    QString lastAnswer_;
};

}  // namespace brackenfold::app
