#pragma once

// Checking for updates. On Linux the app is installed and updated by the
// system's package manager, so the updater the app ships with is offline:
// it never opens a network connection (the consent screen promises none)
// and answers a check by saying where updates come from. Another updater
// (a configured feed) would implement the same interface.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <string>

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
    virtual bool automaticChecks() const = 0;
    virtual void setAutomaticChecks(bool on) = 0;
};

class OfflineUpdater final : public Updater {
public:
    // Where updates come from, as a sentence names it.
    static constexpr const char* source = "your system’s package manager";
    static constexpr const char* answer =
        "Brackenfold is updated by your system’s package manager. Updates arrive with the system’s "
        "other updates; Brackenfold itself never connects to the network to look for them.";

    void observeCanCheck(std::function<void(bool)> changed) override { changed(true); }
    void checkForUpdates(std::function<void(std::string)> answered) override { answered(answer); }
    // The package manager decides when to look; there is nothing of ours to schedule.
    bool automaticChecks() const override { return false; }
    void setAutomaticChecks(bool) override {}
};

class UpdaterModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app provides its update model")
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(QString lastAnswer READ lastAnswer NOTIFY answered)
    // The updater's own setting; the app keeps no copy.
    Q_PROPERTY(bool automaticChecks READ automaticChecks WRITE setAutomaticChecks NOTIFY automaticChecksChanged)

public:
    explicit UpdaterModel(std::unique_ptr<Updater> updater, QObject* parent = nullptr);

    bool canCheckForUpdates() const { return canCheck_; }
    QString lastAnswer() const { return lastAnswer_; }
    Updater& updater() { return *updater_; }
    bool automaticChecks() const { return updater_->automaticChecks(); }
    // Tells after every assignment, so a switch shows what the updater kept.
    void setAutomaticChecks(bool on);

    // Does nothing while no check may start.
    Q_INVOKABLE void checkForUpdates();

signals:
    void canCheckForUpdatesChanged();
    void answered();
    void automaticChecksChanged();

private:
    std::unique_ptr<Updater> updater_;
    bool canCheck_ = false;
    QString lastAnswer_;
};

}  // namespace brackenfold::app
