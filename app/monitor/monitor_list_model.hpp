#pragma once

// The live monitor's list as the views draw it: one row per category header,
// application and endpoint, in drawing order, narrowed by the status filter
// and the search and arranged by the grouping. Owned by the monitor screen,
// so the three choices start afresh each time the screen is shown; the
// selection and the collapsed rows and sections belong to the view model.
//
// Every change is applied row by row, keyed by each row's kind and id: a
// snapshot that changes one row changes that row (dataChanged, naming the
// roles that changed), rows come and go with inserts and removals and change
// places with moves, so the views keep their delegates across the 2 s
// snapshots. A new grouping, which rearranges everything, resets the list,
// and so does a reshuffle of many rows at once, which no snapshot makes: one
// reset costs the views less.
//
// New groups are arranged and compared with the rows shown on the view
// model's worker queue; the main thread only takes the ready steps, and
// drops them when the user changed the list meanwhile. What the user does
// (the filter, the search, collapsing) is shown at once, on the main thread.
//
// Roles (names as QML sees them); a role that does not apply to a row's kind
// is undefined:
//   every row:    kind (RowKind), rowId, selected, sectionOf (the raw value
//                 of the section the row is listed under; undefined in the
//                 flat list)
//   section:      sectionKey (raw value, for toggleSection), sectionLabel,
//                 appCount, collapsed
//   application:  appId, name, monogram, tintIndex (into Theme.monogramPalette),
//                 iconIdentity, signer, isSigned, identityVerified,
//                 identityNote, bundleId, decision (true, false or undefined),
//                 decisionBadgeHelp, familyRoot, categoryLabel,
//                 appDescription, vendor, roleLine, isRecognized, downTotal,
//                 upTotal, connections (of the endpoints listed), collapsed,
//                 lastInBlock
//   endpoint:     appId, flowId, title, host, ip, rawIP, port, proto, geo,
//                 geoName, status (Status), tag, bytesDown, bytesUp,
//                 endpointTag, count, lastInBlock
// lastInBlock: no endpoint row of the same application follows, so the row
// draws the line that closes the block.
//
// Main thread only.

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/monitor/monitor_list_plan.hpp"
#include "app/monitor/monitor_rows.hpp"
#include "app/monitor/monitor_view_model.hpp"

namespace brackenfold::app {

// Not final: QML creates it through a type of its own derived from it.
class MonitorListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(brackenfold::app::MonitorViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY
                   viewModelChanged)
    Q_PROPERTY(brackenfold::app::MonitorChoices::Filter filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(brackenfold::app::MonitorChoices::GroupBy groupBy READ groupBy WRITE setGroupBy NOTIFY groupByChanged)
    // As typed; trimmed and lower-cased when matched.
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // Applications left after the filter and the search: the screen's
    // filtered placeholder shows at 0 while the view model has groups.
    Q_PROPERTY(int visibleAppCount READ visibleAppCount NOTIFY visibleAppCountChanged)
    // The category headers listed, in order, each a map of key (raw value),
    // label, appCount and collapsed: what a header pinned over the list
    // shows of the section scrolled under it. Empty in the flat list.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)

public:
    enum class RowKind { section, application, endpoint };
    Q_ENUM(RowKind)
    // In the order of FlowStatus.
    enum class Status { allow, deny, pending, closed };
    Q_ENUM(Status)

    enum Role {
        KindRole = Qt::UserRole + 1,
        RowIdRole,
        SelectedRole,
        SectionKeyRole,
        SectionLabelRole,
        AppCountRole,
        CollapsedRole,
        AppIdRole,
        NameRole,
        MonogramRole,
        TintIndexRole,
        IconIdentityRole,
        SignerRole,
        IsSignedRole,
        IdentityVerifiedRole,
        IdentityNoteRole,
        BundleIdRole,
        DecisionRole,
        DecisionBadgeHelpRole,
        FamilyRootRole,
        CategoryLabelRole,
        AppDescriptionRole,
        VendorRole,
        RoleLineRole,
        IsRecognizedRole,
        DownTotalRole,
        UpTotalRole,
        ConnectionsRole,
        FlowIdRole,
        TitleRole,
        HostRole,
        IpRole,
        RawIpRole,
        PortRole,
        ProtoRole,
        GeoRole,
        GeoNameRole,
        StatusRole,
        TagRole,
        BytesDownRole,
        BytesUpRole,
        EndpointTagRole,
        CountRole,
        LastInBlockRole,
        SectionOfRole,
    };
    Q_ENUM(Role)

    // Shows nothing until it is given a view model.
    explicit MonitorListModel(QObject* parent = nullptr);
    explicit MonitorListModel(MonitorViewModel* viewModel, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    MonitorViewModel* viewModel() const { return viewModel_; }
    void setViewModel(MonitorViewModel* viewModel);
    MonitorFilter filter() const { return filter_; }
    void setFilter(MonitorFilter filter);
    GroupBy groupBy() const { return groupBy_; }
    void setGroupBy(GroupBy groupBy);
    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    int visibleAppCount() const { return visibleAppCount_; }
    QVariantList sections() const { return sections_; }
    // Where the row of this kind (RowKind) and rowId is now; -1 when it is
    // not listed. The view finds a row it keeps in place with it.
    Q_INVOKABLE int rowIndex(int kind, const QString& rowId) const;

    // What the list shows: rows into `built`, and how many applications
    // they list.
    struct Arrangement {
        std::shared_ptr<const MonitorGroups> built;
        std::vector<MonitorRow> rows;
        int visibleApps = 0;
    };
    // Shows `next` row by row where it can, else by a reset.
    void apply(Arrangement next);

signals:
    void viewModelChanged();
    void filterChanged();
    void groupByChanged();
    void searchTextChanged();
    void visibleAppCountChanged();
    void sectionsChanged();

private:
    // What the rows are arranged by besides the groups.
    struct Choices {
        MonitorFilter filter = MonitorFilter::all;
        GroupBy groupBy = GroupBy::category;
        std::string query;
        TextSet collapsedSections;
        TextSet collapsed;
    };
    // The rows shown and the groups they point into. Shared with the worker
    // comparing the next groups with them, so edited in place only when no
    // one else holds it.
    struct Shown {
        std::shared_ptr<const MonitorGroups> built;
        std::vector<MonitorRow> rows;
    };

    static Arrangement arrangement(std::shared_ptr<const MonitorGroups> built, const Choices& choices);
    static MonitorRoleBits rowChanges(const MonitorRow& shown, const MonitorRow& wanted);
    Arrangement arrange() const;
    // Takes the steps of `plan` towards `next`, or resets to it when the
    // plan cannot be followed row by row.
    void follow(const MonitorListPlan& plan, Arrangement next);
    void reset(Arrangement next);
    void refresh();
    void refreshResetting();
    // New groups: arranged and compared on the worker.
    void followGroups();
    void finish(int visibleApps);
    Shown& editableShown();
    void releaseOnWorker(std::shared_ptr<const MonitorGroups> built) const;
    QVariantList listedSections() const;
    void followSelection();
    bool isSelected(const MonitorRow& row) const;
    int rowOf(MonitorRowKind kind, std::string_view id) const;
    const std::vector<MonitorRow>& rows() const { return shown_->rows; }

    QPointer<MonitorViewModel> viewModel_;
    MonitorFilter filter_ = MonitorFilter::all;
    GroupBy groupBy_ = GroupBy::category;
    QString searchText_;
    std::string query_;
    int visibleAppCount_ = 0;
    QVariantList sections_;

    std::shared_ptr<Shown> shown_ = std::make_shared<Shown>();
    // Counts the list's changes; steps worked out on the worker are taken
    // only while it still counts the change they were asked for.
    std::uint64_t changes_ = 0;
    // New groups are being arranged on the worker.
    bool groupsPending_ = false;
    // Steps arriving after the list is gone find this expired.
    std::shared_ptr<MonitorListModel*> self_ = std::make_shared<MonitorListModel*>(this);
    // The selection the rows were last drawn with.
    std::optional<std::string> shownSelectedID_;
    std::optional<std::string> shownSelectedAppID_;
};

}  // namespace brackenfold::app
