/*
 * Serves the rows to QML by role and turns the present list into a newly given one through
 * inserts, upward moves, in-place status changes and one removal at the end. Each structural
 * change to rows_ sits between its begin and end call, which is how attached views keep in step.
 */
#include "app/shell/window/recent_apps_model.hpp"

#include <algorithm>

namespace brackenfold::app {

// The list is flat: a valid parent is itself a row and has no children.
int RecentAppsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RecentAppsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const RecentApp& app = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case NameRole:
            return QString::fromStdString(app.name);
        case StatusRole:
            return static_cast<int>(app.status);
        case StatusWordRole:
            return QString::fromUtf8(statusWord(app.status).data(), static_cast<qsizetype>(statusWord(app.status).size()));
        default:
            return {};
    }
}

QHash<int, QByteArray> RecentAppsModel::roleNames() const {
    return {{NameRole, "name"}, {StatusRole, "status"}, {StatusWordRole, "statusWord"}};
}

void RecentAppsModel::apply(const std::vector<RecentApp>& apps) {
    // Walk the wanted list; row i either already holds it, holds it further
    // down (move it up), or it is new (insert). What is left below goes.
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const RecentApp& wanted = apps[i];
        // Rows before i are settled, so the search starts at i; a name given twice gets two rows
        // instead of matching the first one again.
        const auto found = std::find_if(rows_.begin() + static_cast<std::ptrdiff_t>(i), rows_.end(),
                                        [&](const RecentApp& row) { return row.name == wanted.name; });
        const int row = static_cast<int>(i);
        if (found == rows_.end()) {
            beginInsertRows({}, row, row);
            rows_.insert(rows_.begin() + row, wanted);
            endInsertRows();
            continue;
        }
        const int from = static_cast<int>(found - rows_.begin());
        if (from != row) {
            // Rows only ever move up, so the destination is simply row. With a, b, c and c wanted
            // first, from is 2 and row is 0, giving c, a, b.
            beginMoveRows({}, from, from, {}, row);
            // Copied out first, because erase invalidates the iterator and shifts the rows behind
            // it.
            const RecentApp moved = *found;
            rows_.erase(found);
            rows_.insert(rows_.begin() + row, moved);
            endMoveRows();
        }
        // Checked after the move, so the index announced is the row's new place.
        if (rows_[i].status != wanted.status) {
            rows_[i].status = wanted.status;
            emit dataChanged(index(row), index(row), {StatusRole, StatusWordRole});
        }
    }
    if (rows_.size() > apps.size()) {
        // The last row is inclusive: with 4 rows and 3 wanted, rows 3 to 3 go.
        beginRemoveRows({}, static_cast<int>(apps.size()), static_cast<int>(rows_.size()) - 1);
        rows_.resize(apps.size());
        endRemoveRows();
    }
}

}  // namespace brackenfold::app
