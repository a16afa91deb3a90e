#pragma once

// The history screen's state: the rows read so far, the totals of the
// current filter, the time window and search text, and how the latest read
// went. Every read runs on a worker with a read-only handle of its own; the
// finished page comes back to the main thread.
//
// Reads may overlap and finish in any order, so each carries the number of
// replacing reads started before it: a page applies only while no replacing
// read started after its own read did. An older search therefore never
// replaces a newer one, and older rows fetched before a new first page are
// not appended to it. `loading` holds while any read is in flight.
//
// Older rows load up to the core's page cap (5,000 rows), so that every poll
// re-reads exactly what is shown in one query and never cuts it short.
//
// A read the database did not answer (busy past its timeout, damaged) keeps
// the rows and totals on screen and sets `readFailed`.
//
// Main thread only.

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/records/history/history_list_model.hpp"
#include "app/records/history/history_range.hpp"
#include "app/records/history/history_reader.hpp"
#include "app/records/history/history_rows.hpp"
#include "core/ffi/history_records.hpp"
#include "platform/dispatch/dispatcher.hpp"
#include "shared/diagnostic_log.hpp"

namespace brackenfold::app {

class HistoryModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app provides the history model")
    Q_PROPERTY(brackenfold::app::HistoryListModel* rows READ rowList CONSTANT)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY rowsChanged)
    // The totals of the filter: the count as plain digits, the earliest day
    // ("" when none), the byte totals.
    Q_PROPERTY(QString connectionsText READ connectionsText NOTIFY summaryChanged)
    Q_PROPERTY(QString earliestText READ earliestText NOTIFY summaryChanged)
    Q_PROPERTY(QString bytesDown READ bytesDown NOTIFY summaryChanged)
    Q_PROPERTY(QString bytesUp READ bytesUp NOTIFY summaryChanged)
    Q_PROPERTY(bool hasMatches READ hasMatches NOTIFY summaryChanged)
    // Fewer rows shown than match: the load-older button is there.
    Q_PROPERTY(bool hasOlder READ hasOlder NOTIFY pagingChanged)
    Q_PROPERTY(bool canLoadOlder READ canLoadOlder NOTIFY pagingChanged)
    Q_PROPERTY(QString loadOlderText READ loadOlderText NOTIFY pagingChanged)
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    Q_PROPERTY(bool readFailed READ readFailed NOTIFY readFailedChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasLoadedOnce READ hasLoadedOnce NOTIFY hasLoadedOnceChanged)
    // "" before the first read that answered.
    Q_PROPERTY(QString updatedText READ updatedText NOTIFY lastUpdatedChanged)
    Q_PROPERTY(QStringList rangeLabels READ rangeLabels CONSTANT)
    Q_PROPERTY(QString range READ rangeLabel WRITE setRangeLabel NOTIFY rangeChanged)
    Q_PROPERTY(QString search READ search NOTIFY searchChanged)
    Q_PROPERTY(QString retentionText READ retentionText CONSTANT)

public:
    static constexpr std::uint32_t pageRows = 300;
    // The most one query returns: beyond it a poll could not re-read what is shown.
    static constexpr std::uint32_t maxLoadedRows = 5000;

    struct Services {
        HistoryReader read;
        CountryOf countryOf;
        // Its main queue must run on this object's thread.
        std::shared_ptr<platform::dispatch::Dispatcher> dispatcher;
        // Milliseconds since the Unix epoch.
        std::function<std::int64_t()> nowMs;
        // Where the database is, for the log.
        std::string databasePath;
        shared::DiagnosticLog* log = nullptr;
        nerit::RetentionPolicy retention;
    };

    // The database the filter daemon writes, the app's dispatcher and log.
    static Services sharedServices();

    // Starts no read: the screen asks for the first page when it appears.
    explicit HistoryModel(Services services, QObject* parent = nullptr);
    ~HistoryModel() override;
    HistoryModel(const HistoryModel&) = delete;
    HistoryModel& operator=(const HistoryModel&) = delete;

    // Reads `limit` rows from `offset` on; replacing what is shown, or
    // appending the rows not shown yet. Returns at once.
    void fetch(std::uint32_t offset, std::uint32_t limit, bool replace);
    // The first page.
    Q_INVOKABLE void firstPage();
    // The screen appears with an empty search box and the starting range:
    // the model takes both back, then reads the first page.
    Q_INVOKABLE void appear();
    // Everything shown, at once, also while a read is running.
    Q_INVOKABLE void refresh();
    // The next older page, unless a read is running or all are shown.
    Q_INVOKABLE void loadMore();
    // Reads from the first page unless the text, trimmed, is what is
    // searched already.
    Q_INVOKABLE void applySearch(const QString& text);
    // Re-reads what is shown, unless a read is running.
    Q_INVOKABLE void poll();

    HistoryRange range() const { return range_; }
    // Another range reads from the first page; the same one does nothing.
    void setRange(HistoryRange range);

    const std::vector<HistoryRowVM>& rows() const { return list_->rows(); }
    const HistorySummaryVM& summary() const { return summary_; }
    HistoryListModel* rowList() const { return list_; }
    int rowCount() const { return static_cast<int>(rows().size()); }
    QString connectionsText() const;
    QString earliestText() const;
    QString bytesDown() const { return QString::fromStdString(summary_.bytesDown); }
    QString bytesUp() const { return QString::fromStdString(summary_.bytesUp); }
    bool hasMatches() const { return summary_.totalRows > 0; }
    bool hasOlder() const { return rowCount() < summary_.totalRows; }
    bool canLoadOlder() const { return hasOlder() && !loading() && rowCount() < static_cast<int>(maxLoadedRows); }
    QString loadOlderText() const;
    bool available() const { return available_; }
    bool readFailed() const { return readFailed_; }
    bool loading() const { return inFlight_ > 0; }
    bool hasLoadedOnce() const { return hasLoadedOnce_; }
    const std::optional<std::int64_t>& lastUpdatedMs() const { return lastUpdatedMs_; }
    QString updatedText() const;
    QStringList rangeLabels() const;
    QString rangeLabel() const;
    void setRangeLabel(const QString& label);
    QString search() const { return search_; }
    const nerit::RetentionPolicy& retention() const { return services_.retention; }
    QString retentionText() const;

signals:
    void rowsChanged();
    void summaryChanged();
    void pagingChanged();
    void availableChanged();
    void readFailedChanged();
    void loadingChanged();
    void hasLoadedOnceChanged();
    void lastUpdatedChanged();
    void rangeChanged();
    void searchChanged();

private:
    struct Ticket {
        bool replace = false;
        // Replacing reads started up to this read's start.
        std::uint64_t generation = 0;
    };

    void finish(Ticket ticket, HistoryPage page);
    void takeRows(const Ticket& ticket, std::vector<HistoryRowVM> rows);
    void noteReadability(bool readable);
    void setLoadingCount(int inFlight);

    Services services_;
    HistoryListModel* list_;
    std::shared_ptr<HistoryModel*> self_ = std::make_shared<HistoryModel*>(this);

    HistorySummaryVM summary_;
    bool available_ = false;
    bool readFailed_ = false;
    // Whether the latest read answered; what the log's lines follow.
    bool readable_ = false;
    bool hasLoadedOnce_ = false;
    std::optional<std::int64_t> lastUpdatedMs_;
    HistoryRange range_ = HistoryRange::day;
    QString search_;

    int inFlight_ = 0;
    std::uint64_t replacingStarted_ = 0;
};

// The search text without spaces and tabs at either end.
QString trimmedSearch(const QString& text);
// The short relative form of an age: "now", "12 sec. ago", "2 min. ago",
// "3 hr. ago", "1 day ago", "4 days ago".
QString shortAge(std::int64_t ageMs);
// The locale's date with the month's short name and no weekday, "Mar 14, 2025"
// in English, which the platform offers as no format of its own.
QString mediumDateFormat(const QLocale& locale);

}  // namespace brackenfold::app
