/*
 * Reads the report card on a background worker and brings it back to the model over the main
 * queue. reload numbers each read and starts it; finish takes the card over only if no later read
 * has started. Both change the same counters without a lock, so reload belongs on the main queue's
 * thread, where finish runs.
 */
#include "app/records/report/report_card_model.hpp"

#include <QLocale>

#include "app/records/report/report_card_view.hpp"
#include "app/services/qt/qt_dispatcher.hpp"
#include "core/ffi/history_store.hpp"
#include "core/history/history.hpp"
#include "shared/shared_store.hpp"

namespace brackenfold::app {

ReportCardModel::Services ReportCardModel::systemServices() {
    return {
        .dispatcher = qtDispatcher(),
        .clock = nerit::flow::system_clock(),
        .historyPath = shared::SharedStore::system().historyDirectoryPath() / nerit::history::file_name,
        .read = readReportCard,
    };
}

ReportCardVM ReportCardModel::readReportCard(const std::filesystem::path& historyPath, std::int64_t nowMs) {
    const nerit::HistoryStore store(historyPath.string(), nerit::HistoryOpenMode::ReadOnly);
    return ReportCardVM::from(store.report_card(nowMs));
}

ReportCardModel::ReportCardModel(QObject* parent) : ReportCardModel(systemServices(), parent) {}

ReportCardModel::ReportCardModel(Services services, QObject* parent) : QObject(parent), services_(std::move(services)) {}

ReportCardModel::~ReportCardModel() = default;

void ReportCardModel::reload() {
    const std::uint64_t read = ++readsStarted_;
    // Only the first of several overlapping reads announces loading.
    if (readsRunning_++ == 0) emit loadingChanged();
    // Taken before the hand-over, so the card is reckoned from the time of the request, however
    // long the worker waits.
    const std::int64_t nowMs = nerit::flow::to_unix_ms(services_.clock->now());
    // The worker gets copies and a weak handle, so it can outlast the model; a card that arrives
    // after self_ has expired is dropped.
    services_.dispatcher->concurrent([weak = std::weak_ptr<ReportCardModel*>(self_), main = services_.dispatcher->mainQueue(),
                                      readCard = services_.read, path = services_.historyPath, nowMs, read] {
        main->async([weak, read, card = readCard(path, nowMs)]() mutable {
            if (const auto self = weak.lock()) (*self)->finish(read, std::move(card));
        });
    });
}

void ReportCardModel::finish(std::uint64_t read, ReportCardVM card) {
    // With reads 1 and 2 under way, 2 may finish first and set the card; 1 then no longer matches
    // and cannot overwrite it.
    if (read == readsStarted_) {
        card_ = std::move(card);
        hasLoadedOnce_ = true;
        emit cardChanged();
    }
    // Dropped reads count down too, or loading would never end.
    if (--readsRunning_ == 0) emit loadingChanged();
}

QVariantMap ReportCardModel::view() const { return reportCardView(card_, QLocale()); }

}  // namespace brackenfold::app
