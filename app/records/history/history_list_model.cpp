/*
 * Turns a vector of history rows into a Qt list model and carries the view from one set of rows to
 * the next. apply takes the new set and hands it to applyInPlace, which matches it with rows_ by
 * id and tells the view about runs of removed and inserted rows and about changed ones. When the
 * change can't be told that way, applyInPlace gives up before it has touched anything, and apply
 * resets the whole model instead. data formats a field when the view asks for it, so no finished
 * text is kept.
 */
#include "app/records/history/history_list_model.hpp"

#include <QDateTime>
#include <QLocale>

#include <unordered_map>
#include <unordered_set>

#include "app/services/live/app_icon_identity.hpp"

namespace brackenfold::app {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

QString monogramOf(const std::string& app) {
    const QString name = text(app);
    // An empty name must leave here, because at(0) below needs at least one character.
    if (name.isEmpty()) return {};
    // A whole character, also outside the basic plane.
    const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

QString timeOf(double seconds) {
    // The value counts seconds with a fraction: 1.5 becomes 1500 ms, and the cast drops anything
    // finer. The resulting date is in local time.
    const auto when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000.0));
    return QLocale().toString(when, QLocale::ShortFormat);
}

}  // namespace

HistoryListModel::HistoryListModel(QObject* parent) : QAbstractListModel(parent) {}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows have no children, which keeps the list flat.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    // Turns away an index of another model or past the end, so the unchecked subscript below stays
    // in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case RowIdRole: return QString::number(row.id);
        case AppRole: return text(row.app);
        case MonogramRole: return monogramOf(row.app);
        case TintIndexRole: return historyTintIndex(row);
        case SigningIdRole: return text(row.signingId.value_or(std::string()));
        case EndpointRole: return text(row.endpoint());
        case ProtoRole: return text(row.proto);
        case GeoFlagRole: return text(row.geoFlag);
        case GeoNameRole: return text(row.geoName);
        case BlockedRole: return row.blocked;
        case BytesDownRole: return text(row.bytesDown);
        case BytesUpRole: return text(row.bytesUp);
        case TimeRole: return timeOf(row.lastSeen);
        // Looked up as every screen looks it up, so a program has one mark.
        case IconIdentityRole: return text(row.signingId ? AppIconIdentity::familyRoot(*row.signingId) : std::string());
        default: return {};
    }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const {
    return {
        {RowIdRole, "rowId"},       {AppRole, "app"},         {MonogramRole, "monogram"},
        {TintIndexRole, "tintIndex"}, {SigningIdRole, "signingId"}, {EndpointRole, "endpoint"},
        {ProtoRole, "proto"},       {GeoFlagRole, "geoFlag"}, {GeoNameRole, "geoName"},
        {BlockedRole, "blocked"},   {BytesDownRole, "bytesDown"}, {BytesUpRole, "bytesUp"},
        {TimeRole, "time"},         {IconIdentityRole, "iconIdentity"},
    };
}

void HistoryListModel::apply(std::vector<HistoryRowVM> next) {
    if (applyInPlace(next)) return;
    // next is still whole here: applyInPlace moves rows out of it only after its last chance to
    // return false.
    beginResetModel();
    rows_ = std::move(next);
    endResetModel();
}

bool HistoryListModel::applyInPlace(std::vector<HistoryRowVM>& next) {
    std::unordered_map<std::uint64_t, std::size_t> nextPlace;
    nextPlace.reserve(next.size());
    for (std::size_t i = 0; i < next.size(); ++i) {
        // An id that comes twice has no single place to be matched with, so such a set is left to
        // the reset.
        if (!nextPlace.emplace(next[i].id, i).second) return false;
    }
    // The rows both sets hold must come in the same order.
    std::unordered_set<std::uint64_t> kept;
    std::size_t lastPlace = 0;
    bool first = true;
    for (const auto& row : rows_) {
        const auto found = nextPlace.find(row.id);
        if (found == nextPlace.end()) continue;
        // Places must rise strictly. With 5 4 3 2 shown and 2 3 4 5 coming, 5 is found at place 3
        // and 4 at place 2, so this returns false. An id shown twice fails here too. `first` is
        // needed because place 0 is a real place.
        if (!first && found->second <= lastPlace) return false;
        first = false;
        lastPlace = found->second;
        kept.insert(row.id);
    }

    // Gone rows, in runs, from the end so that earlier positions hold.
    for (std::size_t end = rows_.size(); end > 0;) {
        if (kept.contains(rows_[end - 1].id)) {
            --end;
            continue;
        }
        std::size_t start = end - 1;
        while (start > 0 && !kept.contains(rows_[start - 1].id)) --start;
        // Qt wants the last row inclusive, while end is one past it: for 5 4 3 2 turning into 5 4
        // 9 3, the run is start 3, end 4, announced as 3 to 3.
        beginRemoveRows({}, static_cast<int>(start), static_cast<int>(end) - 1);
        const auto from = rows_.begin() + static_cast<std::ptrdiff_t>(start);
        rows_.erase(from, from + static_cast<std::ptrdiff_t>(end - start));
        endRemoveRows();
        end = start;
    }

    // New rows, in runs, and changed ones in place.
    for (std::size_t i = 0; i < next.size();) {
        if (!kept.contains(next[i].id)) {
            std::size_t end = i + 1;
            while (end < next.size() && !kept.contains(next[end].id)) ++end;
            beginInsertRows({}, static_cast<int>(i), static_cast<int>(end) - 1);
            const auto run = next.begin() + static_cast<std::ptrdiff_t>(i);
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(run),
                         std::make_move_iterator(run + static_cast<std::ptrdiff_t>(end - i)));
            endInsertRows();
            i = end;
            continue;
        }
        // Both sides have the same id here; the comparison spares the view a redraw of rows whose
        // content is the same.
        if (!(rows_[i] == next[i])) {
            rows_[i] = std::move(next[i]);
            const auto changed = index(static_cast<int>(i));
            emit dataChanged(changed, changed);
        }
        ++i;
    }
    return true;
}

}  // namespace brackenfold::app
