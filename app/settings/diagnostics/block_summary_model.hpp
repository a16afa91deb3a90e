#pragma once

// The "What got blocked" card: the block roll-up of the usage statistics as
// the card words it, and the card's rows, one per blocked application (the
// first six). It computes nothing: it follows UsageStats, and its one control
// picks the roll-up's window there.
//
// A window picked while a roll-up runs is rolled up as soon as that one ends
// (UsageStats queues it); until then the card shows "Counting…" rather than
// the figures of the window the user just left under the new picker.

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqml.h>

#include <vector>

#include "app/services/usage/usage_stats.hpp"

namespace brackenfold::app {

class BlockSummaryModel final : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The diagnostics view model provides the block summary")
    Q_PROPERTY(int windowIndex READ windowIndex WRITE setWindowIndex NOTIFY changed)
    Q_PROPERTY(QStringList windowLabels READ windowLabels CONSTANT)
    Q_PROPERTY(State state READ state NOTIFY changed)
    // Empty while the header shows no counts.
    Q_PROPERTY(QString countsText READ countsText NOTIFY changed)
    // "Counting…", "No roll-up has run yet.", "Nothing was blocked in the …"; empty otherwise.
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    // "3 more applications were blocked in this window."; empty for six or fewer.
    Q_PROPERTY(QString moreLine READ moreLine NOTIFY changed)
    // Empty while no roll-up is shown.
    Q_PROPERTY(QString coverageNote READ coverageNote NOTIFY changed)

public:
    enum class State { waiting, neverRun, noHistory, rollup };
    Q_ENUM(State)

    enum Role { NameRole = Qt::UserRole + 1, DestinationsRole, DroppedRole, IdRole };
    Q_ENUM(Role)

    static constexpr std::size_t shownApps = 6;

    explicit BlockSummaryModel(UsageStats* usage, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int windowIndex() const;
    void setWindowIndex(int index);
    static QStringList windowLabels();
    State state() const;
    QString countsText() const;
    QString statusLine() const;
    QString moreLine() const;
    QString coverageNote() const;

    // The roll-up the card shows: absent while none matches the picked window.
    const BlockStats* shown() const;

signals:
    void changed();

private:
    void follow();

    QPointer<UsageStats> usage_;
    std::vector<BlockedApp> rows_;
};

}  // namespace brackenfold::app
