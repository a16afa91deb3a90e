/*
 * Serves the diagnostics list from a vector of log entries and words each cell when a view asks
 * for it. A new reading enters through update, which first tries to express it as rows added and
 * dropped at the ends and resets the model only when the two lists do not line up. Each change of
 * rows_ sits between Qt's begin and end calls, which keeps attached views in step with the row
 * count.
 */
#include "app/settings/diagnostics/diagnostics_rows.hpp"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace brackenfold::app {

namespace {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

int DiagnosticsRows::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is one of its rows, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant DiagnosticsRows::data(const QModelIndex& index, int role) const {
    // Turns away an index that is out of range or belongs to another model, which keeps the
    // subscript below in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& entry = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case TimeRole:
            return timeText(entry);
        case LevelRole:
            return shared::levelValue(entry.level);
        case LevelTextRole:
            return levelText(entry.level);
        case ProcessRole:
            return processText(entry.subsystem);
        case EventRole:
            return entry.event.empty() ? QStringLiteral("—") : qt(entry.event);
        case MessageRole:
            return qt(entry.message);
        default:
            return {};
    }
}

QHash<int, QByteArray> DiagnosticsRows::roleNames() const {
    return {{TimeRole, "time"},       {LevelRole, "level"}, {LevelTextRole, "levelText"},
            {ProcessRole, "process"}, {EventRole, "event"}, {MessageRole, "message"}};
}

QString DiagnosticsRows::timeText(const shared::DiagnosticEntry& entry) {
    if (entry.date == shared::distantPast) return QStringLiteral("—");
    const auto when = QDateTime::fromMSecsSinceEpoch(entry.date.time_since_epoch().count()).toLocalTime();
    // Minutes are enough to place a line; the file keeps the seconds, and
    // some locales' short time would show them.
    static const QString format = [] {
        // Worked out at the first call and then kept for the life of the process.
        const QLocale locale;
        QString time = locale.timeFormat(QLocale::ShortFormat);
        // The separator goes with the seconds: "HH:mm:ss" becomes "HH:mm", "h.mm.ss AP" becomes
        // "h.mm AP".
        time.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
        return locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + time;
    }();
    return QLocale().toString(when, format);
}

QString DiagnosticsRows::levelText(shared::DiagnosticLevel level) {
    return qt(shared::levelLabel(level)).trimmed();
}

QString DiagnosticsRows::processText(shared::DiagnosticSubsystem subsystem) {
    return subsystem == shared::DiagnosticSubsystem::app ? QStringLiteral("App") : QStringLiteral("Filter service");
}

// Finds the old top row in `next`; what stands before it is new. From 3,2,1 to 5,4,3 the top is
// found at 2, so two rows are added and min(3, 3 - 2) = 1 is kept: rows 1 to 2 go, then rows 0 to
// 1 come in.
bool DiagnosticsRows::shiftedUpdate(const std::vector<shared::DiagnosticEntry>& next) {
    if (rows_.empty() || next.empty()) return false;
    const auto top = std::find(next.begin(), next.end(), rows_.front());
    if (top == next.end()) return false;
    const auto added = static_cast<std::size_t>(top - next.begin());
    const std::size_t kept = std::min(rows_.size(), next.size() - added);
    // The last check before anything is changed: on false the model is untouched and the caller
    // can still reset it.
    if (!std::equal(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(kept), top)) return false;

    if (kept < rows_.size()) {
        // Removed before the insertion on top, which would shift these row numbers by `added`.
        beginRemoveRows({}, static_cast<int>(kept), static_cast<int>(rows_.size()) - 1);
        rows_.resize(kept);
        endRemoveRows();
    }
    if (added > 0) {
        beginInsertRows({}, 0, static_cast<int>(added) - 1);
        rows_.insert(rows_.begin(), next.begin(), top);
        endInsertRows();
    }
    // The rows past the old ones: an earlier cap had cut them off.
    if (rows_.size() < next.size()) {
        // From 3 to 4,3,2 there are two rows by now, both equal to the start of `next`, so only
        // its third is appended.
        beginInsertRows({}, static_cast<int>(rows_.size()), static_cast<int>(next.size()) - 1);
        rows_.insert(rows_.end(), next.begin() + static_cast<std::ptrdiff_t>(rows_.size()), next.end());
        endInsertRows();
    }
    return true;
}

void DiagnosticsRows::update(std::vector<shared::DiagnosticEntry> rows) {
    // An equal list sends no signal. When shiftedUpdate returns true it has already changed rows_,
    // so nothing is left to do.
    if (rows == rows_ || shiftedUpdate(rows)) return;
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

}  // namespace brackenfold::app
