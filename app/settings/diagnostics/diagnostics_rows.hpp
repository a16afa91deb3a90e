#pragma once

// The rows of the diagnostics list: at most the 2000 entries the pane
// renders, newest first. A reload that only adds newer lines and drops the
// oldest inserts and removes rows at the ends, so the list keeps its
// delegates and scroll position; any other change resets it.

#include <QAbstractListModel>
#include <QtQml/qqml.h>

#include <vector>

#include "shared/diagnostic_vocabulary.hpp"

namespace brackenfold::app {

class DiagnosticsRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The diagnostics view model provides its rows")

public:
    enum Role {
        TimeRole = Qt::UserRole + 1,
        LevelRole,
        LevelTextRole,
        ProcessRole,
        EventRole,
        MessageRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(std::vector<shared::DiagnosticEntry> rows);
    const std::vector<shared::DiagnosticEntry>& rows() const { return rows_; }

    // "—" for a line that could not be read, else the short date and time of
    // the user's locale.
    static QString timeText(const shared::DiagnosticEntry& entry);
    // The level's label without its padding: "ERROR", "WARN", "INFO", "DEBUG".
    static QString levelText(shared::DiagnosticLevel level);
    static QString processText(shared::DiagnosticSubsystem subsystem);

private:
    // Whether `next` is `rows_` with rows added on top and dropped at the end.
    bool shiftedUpdate(const std::vector<shared::DiagnosticEntry>& next);

    std::vector<shared::DiagnosticEntry> rows_;
};

}  // namespace brackenfold::app
