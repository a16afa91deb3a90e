/*
 * Checks the list model through the signals a view would receive as well as through its final
 * content. Rows are built by a small helper, applied once as a starting state, then applied again
 * in another form while signal spies count insertions, removals, changes and resets. The last test
 * reads single roles, with an accented name, an IPv6 host and an empty name.
 */
#include "app/records/history/history_list_model.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace brackenfold::app {
namespace {

// Host and port are fixed, so two rows made with the same id and app compare equal and cause no
// dataChanged.
HistoryRowVM row(std::uint64_t id, std::string app = "app") {
    HistoryRowVM made;
    made.id = id;
    made.app = std::move(app);
    made.host = "example.org";
    made.port = 443;
    return made;
}

std::vector<std::uint64_t> ids(const HistoryListModel& model) {
    std::vector<std::uint64_t> found;
    for (const auto& shown : model.rows()) found.push_back(shown.id);
    return found;
}

TEST(HistoryListModel, AppliesNewRowsRowByRowKeyedById) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> next;
        int inserted;
        int removed;
        int changed;
        int resets;
    };
    // The counts are of signals, not rows, and a run of neighbours gives one signal. In "gap
    // filled and end cut", 2 is removed from the end first, then 9 is inserted at place 2.
    const Case cases[] = {
        {"newer on top", {7, 6, 5, 4, 3, 2}, 1, 0, 0, 0},
        {"oldest gone", {5, 4, 3}, 0, 1, 0, 0},
        {"gap filled and end cut", {5, 4, 9, 3}, 1, 1, 0, 0},
        {"the same", {5, 4, 3, 2}, 0, 0, 0, 0},
        {"other order", {2, 3, 4, 5}, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryListModel model;
        model.apply({row(5), row(4), row(3), row(2)});
        // The spies are attached after the first apply, so filling the empty model isn't counted.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        std::vector<HistoryRowVM> next;
        for (const auto id : c.next) next.push_back(row(id));
        model.apply(next);
        EXPECT_EQ(ids(model), c.next);
        EXPECT_EQ(inserted.count(), c.inserted);
        EXPECT_EQ(removed.count(), c.removed);
        EXPECT_EQ(changed.count(), c.changed);
        EXPECT_EQ(resets.count(), c.resets);
    }
}

TEST(HistoryListModel, AChangedRowIsUpdatedInPlace) {
    HistoryListModel model;
    model.apply({row(2), row(1)});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.apply({row(2), row(1, "renamed")});
    ASSERT_EQ(changed.count(), 1);
    // The first argument of dataChanged is the top left index, here the second row.
    EXPECT_EQ(changed.front().front().value<QModelIndex>().row(), 1);
    EXPECT_EQ(model.data(model.index(1), HistoryListModel::AppRole).toString(), "renamed");
}

TEST(HistoryListModel, RolesShowTheRow) {
    HistoryListModel model;
    // The bytes are a lower-case e with an acute accent in UTF-8; the monogram below must be its
    // capital, which an ASCII-only conversion would miss.
    auto v6 = row(12, "\xC3\xA9tude");
    v6.host = "2001:db8::1";
    v6.signingId = "org.example.etude";
    model.apply({v6, row(11, "")});
    const auto at = [&](int index, HistoryListModel::Role role) { return model.data(model.index(index), role); };
    EXPECT_EQ(at(0, HistoryListModel::RowIdRole).toString(), "12");
    EXPECT_EQ(at(0, HistoryListModel::MonogramRole).toString(), QString::fromUtf8("\xC3\x89"));
    EXPECT_EQ(at(0, HistoryListModel::EndpointRole).toString(), "[2001:db8::1]:443");
    EXPECT_EQ(at(0, HistoryListModel::SigningIdRole).toString(), "org.example.etude");
    EXPECT_EQ(at(1, HistoryListModel::MonogramRole).toString(), "");
    EXPECT_EQ(at(1, HistoryListModel::TintIndexRole).toInt(), 5);
    EXPECT_EQ(at(1, HistoryListModel::SigningIdRole).toString(), "");
}

}  // namespace
}  // namespace brackenfold::app
