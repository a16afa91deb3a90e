/*
 * Runs the history screen: it starts reads on a worker, takes their pages back on the main thread
 * and turns the result into texts and change signals. Each entry point, such as a search, a range
 * change, a poll or loading more, ends in fetch, which stamps the read with a ticket. finish then
 * uses that ticket to decide whether the page still counts, and passes its rows through takeRows
 * to the list model. Between the two, inFlight_ counts the running reads and replacingStarted_
 * tells overtaken pages from current ones.
 */
#include "app/records/history/history_model.hpp"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <unordered_set>

#include "app/services/diagnostics/app_diagnostics.hpp"
#include "app/services/qt/qt_dispatcher.hpp"
#include "core/flow/clock.hpp"

namespace brackenfold::app {
namespace {

bool isSearchSpace(QChar c) { return c == u' ' || c == u'\t'; }

// Counts in sentences read with the locale's grouping, also in the C locale,
// which leaves it out by default.
QString grouped(std::int64_t count) {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qlonglong>(count));
}

}  // namespace

// Narrows the text from both ends. With nothing but blanks, start runs up to end, the second loop
// stops at once and the result is empty. Other white space, such as a line break, is kept.
QString trimmedSearch(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSearchSpace(text.at(start))) ++start;
    while (end > start && isSearchSpace(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

// Divisions round down, so 119 seconds read as "1 min. ago". A negative age, as after the clock
// was set back, counts as 0 and reads "now".
QString shortAge(std::int64_t ageMs) {
    const std::int64_t seconds = std::max<std::int64_t>(ageMs, 0) / 1000;
    if (seconds < 1) return QStringLiteral("now");
    if (seconds < 60) return QStringLiteral("%1 sec. ago").arg(seconds);
    if (seconds < 3600) return QStringLiteral("%1 min. ago").arg(seconds / 60);
    if (seconds < 86'400) return QStringLiteral("%1 hr. ago").arg(seconds / 3600);
    const std::int64_t days = seconds / 86'400;
    return days == 1 ? QStringLiteral("1 day ago") : QStringLiteral("%1 days ago").arg(days);
}

HistoryModel::Services HistoryModel::sharedServices() {
    return {
        .read = sharedHistoryReader(),
        .countryOf = [](std::string_view address) { return Geo::country(address); },
        .dispatcher = qtDispatcher(),
        .nowMs = [] { return nerit::flow::to_unix_ms(nerit::flow::system_clock()->now()); },
        .databasePath = sharedHistoryDatabasePath().string(),
        .log = &shared::DiagnosticLog::appLog(),
        .retention = nerit::history_retention_policy(),
    };
}

// list_ is a child of this object, so Qt deletes it along with the model.
HistoryModel::HistoryModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), list_(new HistoryListModel(this)) {}

// Destroying self_ makes the weak pointers held by running reads expire, so a page that arrives
// later finds no model and is dropped.
HistoryModel::~HistoryModel() = default;

void HistoryModel::fetch(std::uint32_t offset, std::uint32_t limit, bool replace) {
    // Counted before the ticket is made, so a replacing read carries its own number. The first one
    // gets 1, an older page asked for after it also carries 1, and both hold until another
    // replacing read makes it 2.
    if (replace) ++replacingStarted_;
    const Ticket ticket{.replace = replace, .generation = replacingStarted_};
    const auto nowMs = services_.nowMs();
    // The trimmed text only decides whether there is a text filter. Blanks alone read without one,
    // while " curl " goes into the filter as typed.
    const QString text = trimmedSearch(search_);
    const nerit::HistoryFilter filter{
        .since_ms = historyRangeSinceMs(range_, static_cast<double>(nowMs) / 1000.0),
        .text = text.isEmpty() ? std::nullopt : std::optional(search_.toStdString()),
        .limit = limit,
        .offset = offset,
    };
    // Raised before the work is handed over, so that loading already holds when fetch returns and
    // finish has a count to take back.
    setLoadingCount(inFlight_ + 1);
    // The worker gets copies and a weak pointer, not this, because the model may be destroyed
    // while the read runs. The pointer is locked on the main queue, the thread the model lives on,
    // so the model can't go away between the lock and finish.
    services_.dispatcher->concurrent([read = services_.read, countryOf = services_.countryOf, filter,
                                      main = services_.dispatcher->mainQueue(),
                                      weak = std::weak_ptr<HistoryModel*>(self_), ticket] {
        auto page = historyPageOf(read(filter), countryOf);
        main->async([weak, ticket, page = std::move(page)]() mutable {
            if (const auto self = weak.lock()) (*self)->finish(ticket, std::move(page));
        });
    });
}

void HistoryModel::firstPage() { fetch(0, pageRows, true); }

// Sets the fields directly instead of calling applySearch and setRange, each of which could start
// a read of its own; this way there is one read, with both values already in place.
void HistoryModel::appear() {
    if (!search_.isEmpty()) {
        search_.clear();
        emit searchChanged();
    }
    if (range_ != HistoryRange::day) {
        range_ = HistoryRange::day;
        emit rangeChanged();
    }
    firstPage();
}

void HistoryModel::refresh() {
    // Asks for as many rows as are shown, but at least a page: 20 shown reads up to 300, 590 shown
    // reads up to 590. A smaller limit would cut off older rows the user has loaded.
    fetch(0, std::max<std::uint32_t>(static_cast<std::uint32_t>(rowCount()), pageRows), true);
}

void HistoryModel::loadMore() {
    if (!canLoadOlder()) return;
    const auto shown = static_cast<std::uint32_t>(rowCount());
    // The number of rows shown is the offset of the next one. With 4,800 shown the limit is 200,
    // not 300. canLoadOlder has made sure that shown is below the cap, so the unsigned subtraction
    // can't wrap.
    fetch(shown, std::min(pageRows, maxLoadedRows - shown), false);
}

void HistoryModel::applySearch(const QString& text) {
    // Without the hasLoadedOnce_ test, an empty search would equal the initial one and the first
    // read would never start from here. Text that differs only in outer blanks returns without
    // being stored.
    if (hasLoadedOnce_ && trimmedSearch(text) == trimmedSearch(search_)) return;
    if (search_ != text) {
        search_ = text;
        emit searchChanged();
    }
    firstPage();
}

void HistoryModel::poll() {
    // Besides piling up reads, a refresh now would overtake an older page still on its way and
    // cause it to be dropped.
    if (loading()) return;
    refresh();
}

void HistoryModel::setRange(HistoryRange range) {
    if (range == range_) return;
    range_ = range;
    emit rangeChanged();
    firstPage();
}

void HistoryModel::finish(Ticket ticket, HistoryPage page) {
    // Comes before the ticket is checked, since a dropped page has ended its read too; otherwise
    // loading would hold for ever.
    setLoadingCount(inFlight_ - 1);
    // A replacing read started since: its page is the one to show.
    if (ticket.generation != replacingStarted_) return;

    using Outcome = HistoryPage::Outcome;
    // A missing database counts as an answer, so its page replaces rows and totals; an unreadable
    // one leaves them alone.
    const bool answered = page.outcome != Outcome::Unreadable;
    if (answered) {
        takeRows(ticket, std::move(page.rows));
        if (!(summary_ == page.summary)) {
            summary_ = std::move(page.summary);
            emit summaryChanged();
        }
    }
    // Must run before hasLoadedOnce_ is set below, which is how noteReadability recognises the
    // first read.
    noteReadability(page.outcome == Outcome::Read);
    const bool available = page.outcome != Outcome::NoDatabase;
    if (available_ != available) {
        available_ = available;
        emit availableChanged();
    }
    // True when the flag is out of step: after an answer it should be false, so finding it equal
    // to answered means it has to flip.
    if (readFailed_ == answered) {
        readFailed_ = !answered;
        emit readFailedChanged();
    }
    if (!hasLoadedOnce_) {
        hasLoadedOnce_ = true;
        emit hasLoadedOnceChanged();
    }
    // Only an answer is news; a failed read leaves the older rows' time, but
    // the age of that time is said afresh, so it never stays "now".
    if (answered) lastUpdatedMs_ = services_.nowMs();
    emit lastUpdatedChanged();
    emit pagingChanged();
}

void HistoryModel::takeRows(const Ticket& ticket, std::vector<HistoryRowVM> rows) {
    if (ticket.replace) {
        list_->apply(std::move(rows));
    } else {
        // apply wants the complete list, so an older page is joined to a copy of the shown rows;
        // the list model then sees the new rows as one insertion at the end.
        std::vector<HistoryRowVM> joined = list_->rows();
        std::unordered_set<std::uint64_t> shown;
        for (const auto& row : joined) shown.insert(row.id);
        for (auto& row : rows) {
            // insert reports false for an id already there. That drops rows which newer
            // connections have pushed down into this page, and repeats within the page itself.
            if (shown.insert(row.id).second) joined.push_back(std::move(row));
        }
        list_->apply(std::move(joined));
    }
    emit rowsChanged();
}

// Here a missing database counts as not readable, unlike in finish, where it counts as an answer.
// The state is stored before the early return, so the first read sets the baseline without a log
// line.
void HistoryModel::noteReadability(bool readable) {
    const bool changed = readable != readable_;
    readable_ = readable;
    // The first read only sets where things stand.
    if (!hasLoadedOnce_ || !changed || services_.log == nullptr) return;
    if (readable) {
        AppDiagnostics::log(*services_.log, shared::DiagnosticLevel::info, shared::DiagnosticEvent::degraded,
                            "connection history is readable again", {{"path", services_.databasePath}});
    } else {
        AppDiagnostics::log(*services_.log, shared::DiagnosticLevel::warn, shared::DiagnosticEvent::degraded,
                            "connection history became unreadable \xE2\x80\x94 History shows nothing",
                            {{"path", services_.databasePath}, {"causes", "database missing, unreadable, or corrupt"}});
    }
}

void HistoryModel::setLoadingCount(int inFlight) {
    const bool was = loading();
    inFlight_ = inFlight;
    // Signals go out only when the count leaves or reaches zero; going from 1 to 2 reads changes
    // nothing to be seen. Paging follows loading, because canLoadOlder and loadOlderText depend on
    // it.
    if (was == loading()) return;
    emit loadingChanged();
    emit pagingChanged();
}

QString HistoryModel::connectionsText() const { return QString::number(summary_.totalRows); }

QString HistoryModel::earliestText() const {
    if (!summary_.oldest) return {};
    const auto when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*summary_.oldest * 1000.0));
    const QLocale locale;
    return locale.toString(when.date(), mediumDateFormat(locale));
}

QString mediumDateFormat(const QLocale& locale) {
    // The locale's long date without its weekday and with the month's short
    // name: "MMMM d, yyyy" without "dddd, " gives "Mar 14, 2025".
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Takes the four d's and what follows up to the next day, month or year letter: "dddd, MMMM d,
    // yyyy" becomes "MMMM d, yyyy". The day number has fewer d's and stays.
    static const QRegularExpression weekday(QStringLiteral("d{4}[^dMy]*"));
    // For formats that end with the weekday, where removing it leaves a comma or blank behind.
    static const QRegularExpression trailing(QStringLiteral("[,\\s]+$"));
    format.remove(weekday);
    format.remove(trailing);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

QString HistoryModel::loadOlderText() const {
    if (loading()) return QStringLiteral("Loading\u2026");
    if (rowCount() >= static_cast<int>(maxLoadedRows)) {
        return QStringLiteral("Showing the newest %1 of %2 \u2014 narrow the range or the search to see older ones")
            .arg(grouped(rowCount()), grouped(summary_.totalRows));
    }
    return QStringLiteral("Load older \u2014 showing %1 of %2").arg(grouped(rowCount()), grouped(summary_.totalRows));
}

QString HistoryModel::updatedText() const {
    if (!lastUpdatedMs_) return {};
    // The age is worked out at the moment of the call, so a shown text stays as it is until
    // lastUpdatedChanged makes the view ask again.
    return QStringLiteral("Updated ") + shortAge(services_.nowMs() - *lastUpdatedMs_);
}

QStringList HistoryModel::rangeLabels() const {
    QStringList labels;
    for (const auto range : historyRanges) labels.append(QString::fromUtf8(historyRangeLabel(range)));
    return labels;
}

QString HistoryModel::rangeLabel() const { return QString::fromUtf8(historyRangeLabel(range_)); }

void HistoryModel::setRangeLabel(const QString& label) {
    // A label that yields no range changes nothing.
    if (const auto range = historyRangeFromLabel(label.toStdString())) setRange(*range);
}

QString HistoryModel::retentionText() const {
    return QStringLiteral("Connection history is kept for up to %1 days or %2 MB, whichever comes first. Older "
                          "connections are removed automatically. You can erase it from Settings \u203A Data "
                          "management.")
        .arg(grouped(services_.retention.max_age_days), grouped(services_.retention.max_size_mb));
}

}  // namespace brackenfold::app
