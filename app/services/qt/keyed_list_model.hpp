#pragma once

// A list model whose rows carry a stable key: a new list is applied row by
// row (removals, moves, inserts and changes of the rows that differ), so a
// view keeps its delegates, and a row that did not change is not touched.
// `Row` has `key()` and `==`. Main thread only.

#include <QAbstractListModel>

#include <algorithm>
#include <cstddef>
#include <unordered_set>
#include <vector>

namespace brackenfold::app {

template <class Row>
class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }

    const std::vector<Row>& rows() const { return rows_; }

protected:
    // The row at a valid index of this model; null otherwise.
    const Row* rowAt(const QModelIndex& index) const {
        if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size()) {
            return nullptr;
        }
        return &rows_[static_cast<std::size_t>(index.row())];
    }

    void replaceRows(std::vector<Row> next) {
        std::unordered_set<typename Row::Key> wanted;
        for (const Row& row : next) wanted.insert(row.key());
        for (std::size_t i = rows_.size(); i-- > 0;) {
            if (wanted.contains(rows_[i].key())) continue;
            beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
            endRemoveRows();
        }
        for (std::size_t i = 0; i < next.size(); ++i) {
            const auto key = next[i].key();
            if (i >= rows_.size() || rows_[i].key() != key) {
                const auto found = std::find_if(rows_.begin() + static_cast<std::ptrdiff_t>(i), rows_.end(),
                                                [&key](const Row& row) { return row.key() == key; });
                const int row = static_cast<int>(i);
                if (found == rows_.end()) {
                    beginInsertRows({}, row, row);
                    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), std::move(next[i]));
                    endInsertRows();
                    continue;
                }
                const int from = static_cast<int>(found - rows_.begin());
                beginMoveRows({}, from, from, {}, row);
                std::rotate(rows_.begin() + static_cast<std::ptrdiff_t>(i), found, found + 1);
                endMoveRows();
            }
            if (!(rows_[i] == next[i])) {
                rows_[i] = std::move(next[i]);
                emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
            }
        }
    }

private:
    std::vector<Row> rows_;
};

}  // namespace brackenfold::app
