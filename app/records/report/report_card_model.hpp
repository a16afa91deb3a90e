#pragma once

// The report screen's model: reads the weekly card from the history
// database when asked, off the main thread on a read-only handle of its own,
// and publishes it on the main thread.
//
// Every read is numbered. A read's card is shown only when no read started
// after it, so a slow read begun earlier never replaces the card of a later
// one, whichever finishes first; `loading` stays true while any read runs.
// A model gone before its read ends drops the card.
//
// Main thread only.

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/records/report/report_card_vm.hpp"
#include "core/flow/clock.hpp"
#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::app {

class ReportCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // True from the first card shown on; never set back.
    Q_PROPERTY(bool hasLoadedOnce READ hasLoadedOnce NOTIFY cardChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The card as the screen draws it (report_card_view.hpp).
    Q_PROPERTY(QVariantMap view READ view NOTIFY cardChanged)

public:
    // Runs on a background thread; never fails (a missing or unreadable
    // database gives the empty card).
    using Read = std::function<ReportCardVM(const std::filesystem::path& historyPath, std::int64_t nowMs)>;

    struct Services {
        // Its main queue runs on this object's thread.
        std::shared_ptr<platform::dispatch::Dispatcher> dispatcher;
        std::shared_ptr<const nerit::flow::Clock> clock;
        std::filesystem::path historyPath;
        Read read;
    };

    // The system's history database, read by `readReportCard`.
    static Services systemServices();
    // Opens the database read-only, computes the card for `nowMs` and closes it.
    static ReportCardVM readReportCard(const std::filesystem::path& historyPath, std::int64_t nowMs);

    // On the system's services: what the screen creates.
    explicit ReportCardModel(QObject* parent = nullptr);
    explicit ReportCardModel(Services services, QObject* parent = nullptr);
    ~ReportCardModel() override;
    ReportCardModel(const ReportCardModel&) = delete;
    ReportCardModel& operator=(const ReportCardModel&) = delete;

    // Starts one read and returns at once.
    Q_INVOKABLE void reload();

    const ReportCardVM& card() const { return card_; }
    bool hasLoadedOnce() const { return hasLoadedOnce_; }
    bool loading() const { return readsRunning_ > 0; }
    QVariantMap view() const;

signals:
    void cardChanged();
    void loadingChanged();

private:
    void finish(std::uint64_t read, ReportCardVM card);

    Services services_;
    // Queued work holds this weakly: it outlives nothing it was queued for.
    std::shared_ptr<ReportCardModel*> self_ = std::make_shared<ReportCardModel*>(this);

    ReportCardVM card_ = ReportCardVM::empty();
    bool hasLoadedOnce_ = false;
    std::uint64_t readsStarted_ = 0;
    int readsRunning_ = 0;
};

}  // namespace brackenfold::app
