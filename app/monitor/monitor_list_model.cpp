#include "app/monitor/monitor_list_model.hpp"

#include <QVariantMap>

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "app/services/live/theme_palette.hpp"

namespace brackenfold::app {
namespace {

static_assert(static_cast<int>(MonitorListModel::Status::closed) == static_cast<int>(FlowStatus::closed));

// More rows out of order than this are a rearrangement, not an update: one
// reset then costs the views less than a move per row.
constexpr std::size_t maxMovesInPlace = 64;

struct RowKey {
    MonitorRowKind kind;
    std::string_view id;

    friend bool operator==(const RowKey&, const RowKey&) = default;
};

struct RowKeyHash {
    std::size_t operator()(const RowKey& key) const {
        return std::hash<std::string_view>{}(key.id) * 3 + static_cast<std::size_t>(key.kind);
    }
};

RowKey keyOf(const MonitorRow& row) { return {row.kind, row.id}; }

QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

QVariant optionalText(const std::optional<std::string>& value) {
    return value ? QVariant(text(*value)) : QVariant();
}

// Everything an application row shows of its group; its endpoints are rows
// of their own.
auto headerFields(const AppGroupVM& g) {
    return std::tie(g.id, g.name, g.monogram, g.tint, g.iconIdentity, g.signer, g.isSigned, g.identityVerified,
                    g.identityNote, g.bundleId, g.decision, g.familyRoot, g.section, g.categoryLabel,
                    g.appDescription, g.vendor, g.roleLine, g.isRecognized, g.downTotal, g.upTotal);
}

bool sameContent(const MonitorRow& a, const MonitorRow& b) {
    switch (a.kind) {
        case MonitorRowKind::section:
            return a.appCount == b.appCount && a.collapsed == b.collapsed;
        case MonitorRowKind::application:
            return a.connections == b.connections && a.collapsed == b.collapsed && a.lastInBlock == b.lastInBlock &&
                   headerFields(*a.group) == headerFields(*b.group);
        case MonitorRowKind::endpoint:
            return a.lastInBlock == b.lastInBlock && *a.flow == *b.flow;
    }
    return false;
}

int tintIndex(const ThemeColor& tint) {
    const auto found = std::find(theme::monogramPalette.begin(), theme::monogramPalette.end(), tint);
    return found == theme::monogramPalette.end() ? 0 : static_cast<int>(found - theme::monogramPalette.begin());
}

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

MonitorListModel::MonitorListModel(MonitorViewModel* viewModel, QObject* parent) : QAbstractListModel(parent) {
    setViewModel(viewModel);
}

int MonitorListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant MonitorListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const MonitorRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case KindRole:
            return QVariant::fromValue(static_cast<RowKind>(row.kind));
        case RowIdRole:
            return text(row.id);
        case SelectedRole:
            return isSelected(row);
        case SectionOfRole:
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
    if (viewModel_) disconnect(viewModel_, nullptr, this, nullptr);
    viewModel_ = viewModel;
    if (viewModel_) {
        connect(viewModel_, &MonitorViewModel::groupsChanged, this, &MonitorListModel::refresh);
        connect(viewModel_, &MonitorViewModel::collapseChanged, this, &MonitorListModel::refresh);
        connect(viewModel_, &MonitorViewModel::selectionChanged, this, &MonitorListModel::followSelection);
        connect(viewModel_, &QObject::destroyed, this, &MonitorListModel::refreshResetting);
    }
    emit viewModelChanged();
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
    refreshResetting();
}

void MonitorListModel::setSearchText(const QString& searchText) {
    if (searchText == searchText_) return;
    searchText_ = searchText;
    emit searchTextChanged();
    std::string query = searchQuery(searchText_.toStdString());
    if (query == query_) return;
    query_ = std::move(query);
    refresh();
}

MonitorListModel::Arrangement MonitorListModel::arrange() const {
    if (!viewModel_) return {};
    Arrangement next{.built = viewModel_->built(), .rows = {}, .visibleApps = 0};
    const std::vector<VisibleGroup> visible = visibleGroups(next.built->groups, next.built->search, filter_, query_);
    next.rows = monitorRows(next.built->groups, visible, groupBy_, viewModel_->collapsedSections(),
                            viewModel_->collapsed());
    next.visibleApps = static_cast<int>(visible.size());
    return next;
}

void MonitorListModel::refresh() { apply(arrange()); }

void MonitorListModel::apply(Arrangement next) {
    const int visibleApps = next.visibleApps;
    if (!applyInPlace(next)) reset(std::move(next));
    finish(visibleApps);
}

void MonitorListModel::refreshResetting() {
    Arrangement next = arrange();
    const int visibleApps = next.visibleApps;
    reset(std::move(next));
    finish(visibleApps);
}

void MonitorListModel::finish(int visibleApps) {
    if (viewModel_) {
        shownSelectedID_ = viewModel_->selectedID();
        shownSelectedAppID_ = viewModel_->selectedAppID();
    }
    if (QVariantList sections = listedSections(); sections != sections_) {
        sections_ = std::move(sections);
        emit sectionsChanged();
    }
    if (visibleApps == visibleAppCount_) return;
    visibleAppCount_ = visibleApps;
    emit visibleAppCountChanged();
}

QVariantList MonitorListModel::listedSections() const {
    QVariantList sections;
    for (const MonitorRow& row : rows_) {
        if (row.kind != MonitorRowKind::section) continue;
        sections.push_back(QVariantMap{{QStringLiteral("key"), text(rawValue(row.section))},
                                       {QStringLiteral("label"), text(label(row.section))},
                                       {QStringLiteral("appCount"), row.appCount},
                                       {QStringLiteral("collapsed"), row.collapsed}});
    }
    return sections;
}

void MonitorListModel::reset(Arrangement next) {
    beginResetModel();
    built_ = std::move(next.built);
    rows_ = std::move(next.rows);
    endResetModel();
}

bool MonitorListModel::applyInPlace(Arrangement& next) {
    std::vector<MonitorRow>& wantedRows = next.rows;
    std::unordered_map<RowKey, std::size_t, RowKeyHash> wanted;
    wanted.reserve(wantedRows.size());
    for (std::size_t i = 0; i < wantedRows.size(); ++i) {
        if (!wanted.try_emplace(keyOf(wantedRows[i]), i).second) return false;
    }
    // Which wanted rows are here already, and how many of those are out of
    // order (each costs a move).
    std::vector<bool> present(wantedRows.size(), false);
    std::size_t outOfOrder = 0;
    std::size_t highest = 0;
    bool any = false;
    for (const MonitorRow& row : rows_) {
        const auto found = wanted.find(keyOf(row));
        if (found == wanted.end()) continue;
        present[found->second] = true;
        if (any && found->second < highest) {
            ++outOfOrder;
        } else {
            highest = found->second;
            any = true;
        }
    }
    if (outOfOrder > maxMovesInPlace) return false;

    // The rows that go, bottom up, a run at a time.
    for (std::size_t end = rows_.size(); end > 0;) {
        if (wanted.contains(keyOf(rows_[end - 1]))) {
            --end;
            continue;
        }
        std::size_t start = end - 1;
        while (start > 0 && !wanted.contains(keyOf(rows_[start - 1]))) --start;
        beginRemoveRows({}, static_cast<int>(start), static_cast<int>(end) - 1);
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(start),
                    rows_.begin() + static_cast<std::ptrdiff_t>(end));
        endRemoveRows();
        end = start;
    }

    // Then top down: row i is kept (and compared), moved up from further
    // down, or new. Changed rows next to each other are reported together.
    int changedFirst = -1;
    int changedLast = -1;
    const auto reportChanged = [&] {
        if (changedFirst < 0) return;
        emit dataChanged(index(changedFirst), index(changedLast));
        changedFirst = changedLast = -1;
    };
    for (std::size_t i = 0; i < wantedRows.size();) {
        const MonitorRow& want = wantedRows[i];
        if (i < rows_.size() && rows_[i].sameIdentity(want)) {
            if (sameContent(rows_[i], want)) {
                reportChanged();
            } else {
                if (changedFirst < 0) changedFirst = static_cast<int>(i);
                changedLast = static_cast<int>(i);
            }
            rows_[i] = want;
            ++i;
            continue;
        }
        reportChanged();
        if (!present[i]) {
            std::size_t end = i + 1;
            while (end < wantedRows.size() && !present[end]) ++end;
            beginInsertRows({}, static_cast<int>(i), static_cast<int>(end) - 1);
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i),
                         wantedRows.begin() + static_cast<std::ptrdiff_t>(i),
                         wantedRows.begin() + static_cast<std::ptrdiff_t>(end));
            endInsertRows();
            i = end;
            continue;
        }
        const auto from = std::find_if(rows_.begin() + static_cast<std::ptrdiff_t>(i) + 1, rows_.end(),
                                       [&](const MonitorRow& row) { return row.sameIdentity(want); });
        const int source = static_cast<int>(from - rows_.begin());
        beginMoveRows({}, source, source, {}, static_cast<int>(i));
        std::rotate(rows_.begin() + static_cast<std::ptrdiff_t>(i), from, from + 1);
        endMoveRows();
        // Compared on the next turn, now that it is in place.
    }
    reportChanged();
    built_ = std::move(next.built);
    return true;
}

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

int MonitorListModel::rowOf(MonitorRowKind kind, std::string_view id) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(),
                                    [&](const MonitorRow& row) { return row.kind == kind && row.id == id; });
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

void MonitorListModel::followSelection() {
    if (!viewModel_) return;
    std::vector<int> touched;
    const auto note = [&](MonitorRowKind kind, const std::optional<std::string>& id) {
        if (!id) return;
        if (const int row = rowOf(kind, *id); row >= 0) touched.push_back(row);
    };
    note(MonitorRowKind::endpoint, shownSelectedID_);
    note(MonitorRowKind::application, shownSelectedAppID_);
    shownSelectedID_ = viewModel_->selectedID();
    shownSelectedAppID_ = viewModel_->selectedAppID();
    note(MonitorRowKind::endpoint, shownSelectedID_);
    note(MonitorRowKind::application, shownSelectedAppID_);
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (const int row : touched) emit dataChanged(index(row), index(row), {SelectedRole});
}

}  // namespace brackenfold::app
