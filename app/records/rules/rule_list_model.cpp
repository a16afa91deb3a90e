/*
 * Serves the rules screen's rows from `rows_` and turns them into a new list one row at a time.
 * `data` works out each text from the stored rule when asked and caches nothing, so replacing a
 * rule and emitting `dataChanged` is enough to refresh it. `apply` is where `rows_` changes, and
 * each insert, removal or move must stay between its begin and end calls, or the view loses track
 * of the rows.
 */
#include "app/records/rules/rule_list_model.hpp"

#include <algorithm>

#include "app/records/rules/rules_screen_texts.hpp"
#include "app/services/rules/rule_wording.hpp"

namespace brackenfold::app {

int RuleListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row of this flat list, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RuleListModel::data(const QModelIndex& index, int role) const {
    // Turns away invalid indexes, rows out of range and indexes of another model, so the access to
    // `rows_` below needs no check of its own.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const StoredRule& rule = rows_[static_cast<std::size_t>(index.row())];
    const auto text = [](const std::string& value) { return QString::fromStdString(value); };
    switch (role) {
        case RuleIdRole:
            return text(rule.id());
        case DisplayNameRole:
            return text(rule.displayName());
        case MonogramRole:
            return text(rule.monogram());
        case IconIdentityRole:
            return text(rules_screen::ruleMark(rule).iconIdentity.value_or(std::string()));
        case TintIndexRole:
            return rules_screen::tintIndex(rule);
        case ProcessTextRole:
            return text(rule_wording::subject(rule));
        case KindLabelRole:
            return text(rules_screen::kindLabel(rule));
        case ScopeTextRole:
            return text(rule_wording::scope(rule));
        case ScopeDetailRole:
            return text(rule.scopeDetail());
        case SummaryRole:
            return text(rule.summary());
        case AllowRole:
            return rule.allow;
        default:
            return {};
    }
}

QHash<int, QByteArray> RuleListModel::roleNames() const {
    // Delegates reach a role by these names, so renaming one here means renaming it in the QML
    // that uses it.
    return {{RuleIdRole, "ruleId"},           {DisplayNameRole, "displayName"}, {MonogramRole, "monogram"},
            {IconIdentityRole, "iconIdentity"}, {TintIndexRole, "tintIndex"},   {ProcessTextRole, "processText"},
            {KindLabelRole, "kindLabel"},     {ScopeTextRole, "scopeText"},     {ScopeDetailRole, "scopeDetail"},
            {SummaryRole, "summary"},         {AllowRole, "allow"}};
}

// Ids are taken to be unique within a list. From A, B, C to C, A, D: B is removed, C moves from
// row 1 to row 0, A is already in place and D is inserted at row 2.
void RuleListModel::apply(const std::vector<StoredRule>& rules) {
    // Rules that left go first; then, top down, row i already holds the
    // wanted rule, holds it further down (move it up), or it is new.
    for (int row = static_cast<int>(rows_.size()) - 1; row >= 0; --row) {
        const std::string id = rows_[static_cast<std::size_t>(row)].id();
        const bool stays = std::any_of(rules.begin(), rules.end(), [&](const StoredRule& r) { return r.id() == id; });
        if (stays) continue;
        // Going from the bottom up, a removal shifts only rows that were already looked at.
        beginRemoveRows({}, row, row);
        rows_.erase(rows_.begin() + row);
        endRemoveRows();
    }
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const StoredRule& wanted = rules[i];
        const std::string id = wanted.id();
        // Rows above i are final, so the search starts at i and a match is never above its target.
        const auto found = std::find_if(rows_.begin() + static_cast<std::ptrdiff_t>(i), rows_.end(),
                                        [&](const StoredRule& r) { return r.id() == id; });
        const int row = static_cast<int>(i);
        if (found == rows_.end()) {
            beginInsertRows({}, row, row);
            rows_.insert(rows_.begin() + row, wanted);
            endInsertRows();
            continue;
        }
        const int from = static_cast<int>(found - rows_.begin());
        if (from != row) {
            // Qt counts the destination as it is before the move. As `from` is greater than `row`
            // here, that equals the final row; a move down would need one more.
            beginMoveRows({}, from, from, {}, row);
            // Copied first, because `erase` invalidates `found`.
            const StoredRule moved = *found;
            rows_.erase(found);
            rows_.insert(rows_.begin() + row, moved);
            endMoveRows();
        }
        if (!(rows_[i] == wanted)) {
            rows_[i] = wanted;
            // A role whose value can change while the id stays the same has to be listed here, or
            // the view goes on showing the old value.
            emit dataChanged(index(row), index(row), {AllowRole, SummaryRole});
        }
    }
}

}  // namespace brackenfold::app
