/*
 * Turns the view model's groups and the list's own filter, grouping and search into the rows of a
 * flat Qt list model. Each change leads to an arrangement, groups plus rows that point into them,
 * which is applied step by step or by a reset; finish then brings selection, sections and count up
 * to date. Choices and collapses are arranged at once, new groups on a worker queue. changes_ is
 * raised with every update, so a worker's result computed against older rows can be recognised and
 * dropped.
 */
#include "app/monitor/monitor_list_model.hpp"

#include <QVariantMap>

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "app/services/live/theme_palette.hpp"

namespace brackenfold::app {
namespace {

// endpointData casts a FlowStatus straight to Status, so the two enumerations must number their
// values alike. This pins the value of closed.
static_assert(static_cast<int>(MonitorListModel::Status::closed) == static_cast<int>(FlowStatus::closed));

// Passes the length along, because a string_view need not end in a null character.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

// A missing value becomes an invalid QVariant, which views can tell from an empty string.
QVariant optionalText(const std::optional<std::string>& value) {
    return value ? QVariant(text(*value)) : QVariant();
}

// What an application row shows of its group besides its byte totals,
// which are what a snapshot changes; its endpoints are rows of their own.
auto headerFields(const AppGroupVM& g) {
    // A tuple of references: comparing two of them copies nothing, but both groups must still be
    // alive. A displayed field that is neither listed here nor noted in rowChanges could change
    // without the views being told.
    return std::tie(g.id, g.name, g.monogram, g.tint, g.iconIdentity, g.signer, g.isSigned, g.identityVerified,
                    g.identityNote, g.bundleId, g.decision, g.familyRoot, g.section, g.categoryLabel,
                    g.appDescription, g.vendor, g.roleLine, g.isRecognized);
}

// What an endpoint row shows of its flow besides what a snapshot changes.
auto endpointFields(const FlowVM& f) {
    // Status, tag, byte texts and count are left out because rowChanges notes each under its own
    // role. Listing one here would turn each of its changes into a re-read of the whole row.
    return std::tie(f.id, f.host, f.hostname, f.ip, f.rawIP, f.port, f.proto, f.geo, f.geoName, f.serviceName,
                    f.serviceRecognized, f.endpointTag);
}

// A role's bit position is its distance from KindRole, so the last role's distance must stay below
// the width of the mask.
static_assert(MonitorListModel::SectionOfRole - MonitorListModel::KindRole < 64, "one bit per role");

MonitorRoleBits bit(MonitorListModel::Role role) {
    return MonitorRoleBits{1} << (role - MonitorListModel::KindRole);
}

// Turns a mask back into the role list dataChanged takes. Qt reads an empty list as every role,
// and a mask of zero would come out as one too.
QList<int> rolesOf(MonitorRoleBits bits) {
    QList<int> roles;
    // Every role: the views read the whole row again.
    if (bits == allMonitorRoles) return roles;
    // Shifts the mask down one role at a time and stops at the last set bit: binary 101 gives
    // KindRole and KindRole + 2.
    for (int role = MonitorListModel::KindRole; bits != 0; ++role, bits >>= 1) {
        if ((bits & 1) != 0) roles.push_back(role);
    }
    return roles;
}

// A colour that is not in the palette falls back to index 0, so the result is a valid position as
// long as the palette has an entry.
int tintIndex(const ThemeColor& tint) {
    const auto found = std::find(theme::monogramPalette.begin(), theme::monogramPalette.end(), tint);
    return found == theme::monogramPalette.end() ? 0 : static_cast<int>(found - theme::monogramPalette.begin());
}

// Roles that belong to other kinds of row give an invalid QVariant, here and in the two functions
// below, since all rows share one set of roles.
QVariant sectionData(const MonitorRow& row, int role) {
    switch (role) {
        case MonitorListModel::SectionKeyRole:
            return text(rawValue(row.section));
        case MonitorListModel::SectionLabelRole:
            return text(label(row.section));
        case MonitorListModel::AppCountRole:
            return row.appCount;
        case MonitorListModel::CollapsedRole:
            return row.collapsed;
        default:
            return {};
    }
}

// Application rows must carry a group: it is dereferenced before the role is looked at.
QVariant applicationData(const MonitorRow& row, int role) {
    const AppGroupVM& g = *row.group;
    switch (role) {
        case MonitorListModel::AppIdRole:
            return text(g.id);
        case MonitorListModel::NameRole:
            return text(g.name);
        case MonitorListModel::MonogramRole:
            return text(g.monogram);
        case MonitorListModel::TintIndexRole:
            return tintIndex(g.tint);
        case MonitorListModel::IconIdentityRole:
            return optionalText(g.iconIdentity);
        case MonitorListModel::SignerRole:
            return text(g.signer);
        case MonitorListModel::IsSignedRole:
            return g.isSigned;
        case MonitorListModel::IdentityVerifiedRole:
            return g.identityVerified;
        case MonitorListModel::IdentityNoteRole:
            return optionalText(g.identityNote);
        case MonitorListModel::BundleIdRole:
            return text(g.bundleId);
        case MonitorListModel::DecisionRole:
            return g.decision ? QVariant(*g.decision) : QVariant();
        case MonitorListModel::DecisionBadgeHelpRole:
            return text(g.decisionBadgeHelp());
        case MonitorListModel::FamilyRootRole:
            return optionalText(g.familyRoot);
        case MonitorListModel::CategoryLabelRole:
            return text(g.categoryLabel);
        case MonitorListModel::AppDescriptionRole:
            return optionalText(g.appDescription);
        case MonitorListModel::VendorRole:
            return optionalText(g.vendor);
        case MonitorListModel::RoleLineRole:
            return optionalText(g.roleLine);
        case MonitorListModel::IsRecognizedRole:
            return g.isRecognized;
        case MonitorListModel::DownTotalRole:
            return text(g.downTotal);
        case MonitorListModel::UpTotalRole:
            return text(g.upTotal);
        case MonitorListModel::ConnectionsRole:
            return row.connections;
        case MonitorListModel::CollapsedRole:
            return row.collapsed;
        case MonitorListModel::LastInBlockRole:
            return row.lastInBlock;
        default:
            return {};
    }
}

// Needs the flow for every role and the group as well for AppIdRole, so an endpoint row has to
// carry both.
QVariant endpointData(const MonitorRow& row, int role) {
    const FlowVM& f = *row.flow;
    switch (role) {
        case MonitorListModel::AppIdRole:
            return text(row.group->id);
        case MonitorListModel::FlowIdRole:
            return text(f.id);
        case MonitorListModel::TitleRole:
            return text(f.title());
        case MonitorListModel::HostRole:
            return text(f.host);
        case MonitorListModel::IpRole:
            return text(f.ip);
        case MonitorListModel::RawIpRole:
            return text(f.rawIP);
        case MonitorListModel::PortRole:
            return f.port;
        case MonitorListModel::ProtoRole:
            return text(f.proto);
        case MonitorListModel::GeoRole:
            return text(f.geo);
        case MonitorListModel::GeoNameRole:
            return text(f.geoName);
        case MonitorListModel::StatusRole:
            return QVariant::fromValue(static_cast<MonitorListModel::Status>(f.status));
        case MonitorListModel::TagRole:
            return optionalText(f.tag);
        case MonitorListModel::BytesDownRole:
            return text(f.bytesDown);
        case MonitorListModel::BytesUpRole:
            return text(f.bytesUp);
        case MonitorListModel::EndpointTagRole:
            return optionalText(f.endpointTag);
        case MonitorListModel::CountRole:
            return f.count;
        case MonitorListModel::LastInBlockRole:
            return row.lastInBlock;
        default:
            return {};
    }
}

}  // namespace

MonitorListModel::MonitorListModel(QObject* parent) : QAbstractListModel(parent) {}

// Goes through setViewModel so that the connections and the first rows are made in one place.
MonitorListModel::MonitorListModel(MonitorViewModel* viewModel, QObject* parent) : QAbstractListModel(parent) {
    setViewModel(viewModel);
}

int MonitorListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is one of its rows, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows().size());
}

QVariant MonitorListModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid, foreign and out-of-range indexes, which makes the unchecked access to the
    // row below sound.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const MonitorRow& row = rows()[static_cast<std::size_t>(index.row())];
    // Roles that every kind of row answers come first; the rest depend on the kind.
    switch (role) {
        case KindRole:
            return QVariant::fromValue(static_cast<RowKind>(row.kind));
        case RowIdRole:
            return text(row.id);
        case SelectedRole:
            return isSelected(row);
        case SectionOfRole:
            // A flat list has no sections, so the row's own section is withheld there.
            return groupBy_ == GroupBy::category ? QVariant(text(rawValue(row.section))) : QVariant();
        default:
            break;
    }
    switch (row.kind) {
        case MonitorRowKind::section:
            return sectionData(row, role);
        case MonitorRowKind::application:
            return applicationData(row, role);
        case MonitorRowKind::endpoint:
            return endpointData(row, role);
    }
    return {};
}

// Views address the data by these names, so renaming one breaks its bindings without a compile
// error.
QHash<int, QByteArray> MonitorListModel::roleNames() const {
    return {
        {KindRole, "kind"},
        {RowIdRole, "rowId"},
        {SelectedRole, "selected"},
        {SectionKeyRole, "sectionKey"},
        {SectionLabelRole, "sectionLabel"},
        {AppCountRole, "appCount"},
        {CollapsedRole, "collapsed"},
        {AppIdRole, "appId"},
        {NameRole, "name"},
        {MonogramRole, "monogram"},
        {TintIndexRole, "tintIndex"},
        {IconIdentityRole, "iconIdentity"},
        {SignerRole, "signer"},
        {IsSignedRole, "isSigned"},
        {IdentityVerifiedRole, "identityVerified"},
        {IdentityNoteRole, "identityNote"},
        {BundleIdRole, "bundleId"},
        {DecisionRole, "decision"},
        {DecisionBadgeHelpRole, "decisionBadgeHelp"},
        {FamilyRootRole, "familyRoot"},
        {CategoryLabelRole, "categoryLabel"},
        {AppDescriptionRole, "appDescription"},
        {VendorRole, "vendor"},
        {RoleLineRole, "roleLine"},
        {IsRecognizedRole, "isRecognized"},
        {DownTotalRole, "downTotal"},
        {UpTotalRole, "upTotal"},
        {ConnectionsRole, "connections"},
        {FlowIdRole, "flowId"},
        {TitleRole, "title"},
        {HostRole, "host"},
        {IpRole, "ip"},
        {RawIpRole, "rawIP"},
        {PortRole, "port"},
        {ProtoRole, "proto"},
        {GeoRole, "geo"},
        {GeoNameRole, "geoName"},
        {StatusRole, "status"},
        {TagRole, "tag"},
        {BytesDownRole, "bytesDown"},
        {BytesUpRole, "bytesUp"},
        {EndpointTagRole, "endpointTag"},
        {CountRole, "count"},
        {LastInBlockRole, "lastInBlock"},
        {SectionOfRole, "sectionOf"},
    };
}

void MonitorListModel::setViewModel(MonitorViewModel* viewModel) {
    if (viewModel == viewModel_) return;
    // Drops every connection from the old view model to this list, so its later signals cannot
    // change rows that now come from another.
    if (viewModel_) disconnect(viewModel_, nullptr, this, nullptr);
    viewModel_ = viewModel;
    if (viewModel_) {
        connect(viewModel_, &MonitorViewModel::groupsChanged, this, &MonitorListModel::followGroups);
        connect(viewModel_, &MonitorViewModel::collapseChanged, this, &MonitorListModel::refresh);
        connect(viewModel_, &MonitorViewModel::selectionChanged, this, &MonitorListModel::followSelection);
        connect(viewModel_, &QObject::destroyed, this, &MonitorListModel::refreshResetting);
    }
    emit viewModelChanged();
    // Resets rather than compares, since the rows now come from another source. The reset also
    // raises changes_, so a worker result still under way for the previous view model is dropped.
    refreshResetting();
}

void MonitorListModel::setFilter(MonitorFilter filter) {
    if (filter == filter_) return;
    filter_ = filter;
    emit filterChanged();
    refresh();
}

void MonitorListModel::setGroupBy(GroupBy groupBy) {
    if (groupBy == groupBy_) return;
    groupBy_ = groupBy;
    emit groupByChanged();
    // Switching between sections and a flat list resets the rows instead of planning steps between
    // the two.
    refreshResetting();
}

void MonitorListModel::setSearchText(const QString& searchText) {
    if (searchText == searchText_) return;
    searchText_ = searchText;
    emit searchTextChanged();
    std::string query = searchQuery(searchText_.toStdString());
    // The text and the query are compared separately: going from "abc" to "ABC " announces a new
    // text, but the query stays "abc" and the rows need no work.
    if (query == query_) return;
    query_ = std::move(query);
    refresh();
}

// Works from its arguments alone, without the model's members, which is what lets followGroups run
// it on the worker. The result keeps the groups alive for the rows pointing into them.
MonitorListModel::Arrangement MonitorListModel::arrangement(std::shared_ptr<const MonitorGroups> built,
                                                            const Choices& choices) {
    Arrangement next{.built = std::move(built), .rows = {}, .visibleApps = 0};
    const std::vector<VisibleGroup> visible =
        visibleGroups(next.built->groups, next.built->search, choices.filter, choices.query);
    next.rows =
        monitorRows(next.built->groups, visible, choices.groupBy, choices.collapsedSections, choices.collapsed);
    // Counts the groups that pass filter and search, including those hidden inside a collapsed
    // section.
    next.visibleApps = static_cast<int>(visible.size());
    return next;
}

MonitorListModel::Arrangement MonitorListModel::arrange() const {
    // Without a view model there is nothing to list, and the empty arrangement clears the rows.
    if (!viewModel_) return {};
    return arrangement(viewModel_->built(), {.filter = filter_,
                                             .groupBy = groupBy_,
                                             .query = query_,
                                             .collapsedSections = viewModel_->collapsedSections(),
                                             .collapsed = viewModel_->collapsed()});
}

// Arranges the view model's current groups at once. If a worker result is under way, applying this
// one overtakes it, and nothing is lost because the current groups are already used here.
void MonitorListModel::refresh() { apply(arrange()); }

void MonitorListModel::apply(Arrangement next) {
    const MonitorListPlan plan = MonitorListPlan::between(rows(), next.rows, &MonitorListModel::rowChanges);
    const int visibleApps = next.visibleApps;
    follow(plan, std::move(next));
    // Must follow the row update, because it looks up the selection and the section headers in the
    // new rows.
    finish(visibleApps);
}

void MonitorListModel::refreshResetting() {
    Arrangement next = arrange();
    const int visibleApps = next.visibleApps;
    reset(std::move(next));
    finish(visibleApps);
}

void MonitorListModel::followGroups() {
    if (!viewModel_) return;
    // Each call takes a new number, so of several builds in quick succession only the latest can
    // be applied.
    const std::uint64_t change = ++changes_;
    groupsPending_ = true;
    const std::shared_ptr<platform::dispatch::Queue> worker = viewModel_->worker();
    // Everything the worker needs is captured here by value, so it does not touch the model. The
    // weak pointer lets the model be destroyed meanwhile. Sharing `shown` keeps the compared rows
    // unchanged: editableShown makes a copy while someone else holds them.
    worker->async([change, worker, main = viewModel_->mainQueue(), built = viewModel_->built(),
                   choices = Choices{.filter = filter_,
                                     .groupBy = groupBy_,
                                     .query = query_,
                                     .collapsedSections = viewModel_->collapsedSections(),
                                     .collapsed = viewModel_->collapsed()},
                   shown = std::shared_ptr<const Shown>(shown_),
                   self = std::weak_ptr<MonitorListModel*>(self_)]() mutable {
        Arrangement next = arrangement(std::move(built), choices);
        // The plan fits only the rows that were on show when the work was queued. That is why the
        // number is compared again before the plan is applied.
        MonitorListPlan plan = MonitorListPlan::between(shown->rows, next.rows, &MonitorListModel::rowChanges);
        // Let go here, so the list finds its rows its own again.
        shown.reset();
        main->async([change, worker, self, next = std::move(next), plan = std::move(plan)]() mutable {
            const auto model = self.lock();
            // A vanished model and a newer update are treated alike. The check runs on the main
            // queue, in the same step that applies the plan.
            if (!model || (*model)->changes_ != change) {
                // Overtaken: groups that may be the last of their kind are freed where they were built.
                worker->async([built = std::move(next.built)]() mutable { built.reset(); });
                return;
            }
            const int visibleApps = next.visibleApps;
            (*model)->follow(plan, std::move(next));
            (*model)->finish(visibleApps);
        });
    });
}

void MonitorListModel::finish(int visibleApps) {
    // A selection made while new rows were on their way is drawn on them.
    groupsPending_ = false;
    // The pending mark has to be cleared first, or this call would return without doing anything.
    followSelection();
    // The section list is rebuilt after each update but announced only when it differs, so a
    // snapshot that leaves the headers alone does not disturb its users.
    if (QVariantList sections = listedSections(); sections != sections_) {
        sections_ = std::move(sections);
        emit sectionsChanged();
    }
    if (visibleApps == visibleAppCount_) return;
    visibleAppCount_ = visibleApps;
    emit visibleAppCountChanged();
}

// Reads the header rows, so the result is empty for a flat list, while a collapsed section still
// appears.
QVariantList MonitorListModel::listedSections() const {
    QVariantList sections;
    for (const MonitorRow& row : rows()) {
        if (row.kind != MonitorRowKind::section) continue;
        sections.push_back(QVariantMap{{QStringLiteral("key"), text(rawValue(row.section))},
                                       {QStringLiteral("label"), text(label(row.section))},
                                       {QStringLiteral("appCount"), row.appCount},
                                       {QStringLiteral("collapsed"), row.collapsed}});
    }
    return sections;
}

void MonitorListModel::reset(Arrangement next) {
    // Makes any worker result still under way outdated, since its plan was made against the rows
    // about to go.
    ++changes_;
    // Holds on to the old groups, so that assigning the new ones below does not free them on this
    // thread.
    std::shared_ptr<const MonitorGroups> replaced = shown_->built;
    beginResetModel();
    Shown& shown = editableShown();
    shown.built = std::move(next.built);
    shown.rows = std::move(next.rows);
    // Every row is read anew, selected or not.
    if (viewModel_) {
        // Adopts the selection within the reset, as the views read every row afterwards anyway.
        // followSelection then finds nothing left to announce.
        shownSelectedID_ = viewModel_->selectedID();
        shownSelectedAppID_ = viewModel_->selectedAppID();
    }
    endResetModel();
    releaseOnWorker(std::move(replaced));
}

MonitorListModel::Shown& MonitorListModel::editableShown() {
    // The worker holding the rows only reads them; the list takes a copy of its own.
    if (shown_.use_count() > 1) shown_ = std::make_shared<Shown>(*shown_);
    // Copying costs the rows but not the groups: the copy shares the same groups, so the pointers
    // in its rows stay valid.
    return *shown_;
}

void MonitorListModel::releaseOnWorker(std::shared_ptr<const MonitorGroups> built) const {
    // Ten thousand rows take milliseconds to free, which the main thread
    // need not spend; when someone else still holds them, this is a no-op.
    if (viewModel_ && built) viewModel_->worker()->async([built = std::move(built)]() mutable { built.reset(); });
}

// Brings the shown rows to `next` by the plan's steps, signalling each one to the views. The plan
// must have been made between exactly these two lists of rows.
void MonitorListModel::follow(const MonitorListPlan& plan, Arrangement next) {
    if (!plan.inPlace) {
        // Leaves the counting of the change to reset, which is why the increment comes after this
        // branch.
        reset(std::move(next));
        return;
    }
    ++changes_;
    std::shared_ptr<const MonitorGroups> replaced = shown_->built;
    Shown& shown = editableShown();
    if (!plan.reshapes()) {
        // The same rows in the same places: the new ones are taken whole,
        // then the views are told which of them read differently.
        shown.built = std::move(next.built);
        shown.rows = std::move(next.rows);
        for (const MonitorListStep& step : plan.steps) {
            emit dataChanged(index(step.first), index(step.last), rolesOf(step.roles));
        }
        releaseOnWorker(std::move(replaced));
        return;
    }
    // Until the last step the rows kept point into the groups shown so far,
    // which read the same.
    std::vector<MonitorRow>& rows = shown.rows;
    const auto at = [](auto& vector, int row) { return vector.begin() + static_cast<std::ptrdiff_t>(row); };
    // The steps must run in the plan's order: each one's positions refer to the list as the steps
    // before it left it.
    for (const MonitorListStep& step : plan.steps) {
        switch (step.kind) {
            case MonitorListStep::Kind::remove:
                beginRemoveRows({}, step.first, step.last);
                // Step bounds are inclusive as in Qt, while iterator ranges end one past: 2 to 4
                // removes three rows and needs 5 as the end. The erase has to lie between the
                // begin and end calls.
                rows.erase(at(rows, step.first), at(rows, step.last + 1));
                endRemoveRows();
                break;
            case MonitorListStep::Kind::insert:
                beginInsertRows({}, step.first, step.last);
                // Source and destination use the same indexes, so an inserted row must already
                // stand at its final position when its step runs.
                rows.insert(at(rows, step.first), at(next.rows, step.first), at(next.rows, step.last + 1));
                endInsertRows();
                break;
            case MonitorListStep::Kind::move:
                // For a move, `last` is the destination. With first 5 and last 2, row 5 goes in
                // front of row 2 and rows 2 to 4 slip down by one. The rotation needs the
                // destination to lie above the source.
                beginMoveRows({}, step.first, step.first, {}, step.last);
                std::rotate(at(rows, step.last), at(rows, step.first), at(rows, step.first + 1));
                endMoveRows();
                break;
            case MonitorListStep::Kind::change:
                // The new content is in place before the signal, because views may read the row
                // while handling it.
                std::copy(at(next.rows, step.first), at(next.rows, step.last + 1), at(rows, step.first));
                emit dataChanged(index(step.first), index(step.last), rolesOf(step.roles));
                break;
        }
    }
    // Swaps in the new rows whole, since the kept ones still point into the old groups. They read
    // the same, so no signal is needed, but it must happen before the old groups are released.
    shown.built = std::move(next.built);
    shown.rows = std::move(next.rows);
    releaseOnWorker(std::move(replaced));
}

// Compares with the selection last announced to the views, not with the view model's current one,
// so that a row does not read differently before its dataChanged. Section headers are not
// selectable.
bool MonitorListModel::isSelected(const MonitorRow& row) const {
    switch (row.kind) {
        case MonitorRowKind::section:
            return false;
        case MonitorRowKind::application:
            return shownSelectedAppID_ && *shownSelectedAppID_ == row.id;
        case MonitorRowKind::endpoint:
            return shownSelectedID_ && *shownSelectedID_ == row.id;
    }
    return false;
}

int MonitorListModel::rowIndex(int kind, const QString& rowId) const {
    return rowOf(static_cast<MonitorRowKind>(kind), rowId.toStdString());
}

// Tells which roles read differently between two versions of a row; zero means none. Both rows
// must be of the same kind, because the shown row's kind decides which pointers of the wanted one
// are followed.
MonitorRoleBits MonitorListModel::rowChanges(const MonitorRow& shown, const MonitorRow& wanted) {
    MonitorRoleBits changed = 0;
    const auto note = [&changed](bool differs, Role role) {
        if (differs) changed |= bit(role);
    };
    note(shown.collapsed != wanted.collapsed, CollapsedRole);
    note(shown.lastInBlock != wanted.lastInBlock, LastInBlockRole);
    note(shown.section != wanted.section, SectionOfRole);
    switch (shown.kind) {
        case MonitorRowKind::section:
            note(shown.appCount != wanted.appCount, AppCountRole);
            return changed;
        case MonitorRowKind::application: {
            const AppGroupVM& was = *shown.group;
            const AppGroupVM& is = *wanted.group;
            // Anything but the figures: the row is read again whole.
            if (headerFields(was) != headerFields(is)) return allMonitorRoles;
            note(shown.connections != wanted.connections, ConnectionsRole);
            note(was.downTotal != is.downTotal, DownTotalRole);
            note(was.upTotal != is.upTotal, UpTotalRole);
            return changed;
        }
        case MonitorRowKind::endpoint: {
            const FlowVM& was = *shown.flow;
            const FlowVM& is = *wanted.flow;
            if (endpointFields(was) != endpointFields(is)) return allMonitorRoles;
            note(was.status != is.status, StatusRole);
            note(was.tag != is.tag, TagRole);
            note(was.bytesDown != is.bytesDown, BytesDownRole);
            note(was.bytesUp != is.bytesUp, BytesUpRole);
            note(was.count != is.count, CountRole);
            return changed;
        }
    }
    return allMonitorRoles;
}

// A linear search that needs both kind and identifier to match, and gives -1 when the row is
// filtered out, collapsed away or gone.
int MonitorListModel::rowOf(MonitorRowKind kind, std::string_view id) const {
    const auto found = std::find_if(rows().begin(), rows().end(),
                                    [&](const MonitorRow& row) { return row.kind == kind && row.id == id; });
    return found == rows().end() ? -1 : static_cast<int>(found - rows().begin());
}

void MonitorListModel::followSelection() {
    // Rows on their way are drawn with the selection of when they arrive.
    if (!viewModel_ || groupsPending_) return;
    if (shownSelectedID_ == viewModel_->selectedID() && shownSelectedAppID_ == viewModel_->selectedAppID()) return;
    std::vector<int> touched;
    const auto note = [&](MonitorRowKind kind, const std::optional<std::string>& id) {
        if (!id) return;
        // A selected row that is not listed at the moment is skipped, as there is nothing to
        // redraw.
        if (const int row = rowOf(kind, *id); row >= 0) touched.push_back(row);
    };
    note(MonitorRowKind::endpoint, shownSelectedID_);
    note(MonitorRowKind::application, shownSelectedAppID_);
    // Stored between the two pairs of notes: the first pair found the rows losing the selection,
    // the next finds those gaining it. It must also precede the signals, because isSelected
    // answers from these fields.
    shownSelectedID_ = viewModel_->selectedID();
    shownSelectedAppID_ = viewModel_->selectedAppID();
    note(MonitorRowKind::endpoint, shownSelectedID_);
    note(MonitorRowKind::application, shownSelectedAppID_);
    // A row can be noted twice. If the selection goes from endpoint row 4 to 6 while application
    // row 3 stays selected, the notes are 4, 3, 6, 3 and become 3, 4, 6, one signal each.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (const int row : touched) emit dataChanged(index(row), index(row), {SelectedRole});
}

}  // namespace brackenfold::app
