#pragma once

// The model behind the diagnostics pane: the merged log of the app and the
// filter daemon, read off the main thread, filtered by severity and search
// and capped at 2000 rows; the user's recording detail; the export, the
// deletion of the log files and showing them in the file manager.
//
// Lives on the main thread. Loads and exports run as background work and
// hand their results back to the main queue; a busy flag turns a second
// request made meanwhile into nothing.

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <functional>
#include <memory>
#include <optional>

#include "app/services/usage/usage_stats.hpp"
#include "app/settings/diagnostics/block_summary_model.hpp"
#include "app/settings/diagnostics/diagnostics_desktop.hpp"
#include "app/settings/diagnostics/diagnostics_rows.hpp"
#include "app/settings/diagnostics/log_snapshot.hpp"
#include "core/flow/clock.hpp"
#include "platform/defaults/user_defaults.hpp"
#include "platform/dispatch/dispatcher.hpp"
#include "platform/paths/shared_location.hpp"
#include "shared/diagnostic_log.hpp"

namespace brackenfold::app {

class DiagnosticsViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app provides the diagnostics view model")
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasLoadedOnce READ hasLoadedOnce NOTIFY loaded)
    Q_PROPERTY(bool hasEntries READ hasEntries NOTIFY loaded)
    Q_PROPERTY(qint64 bytesOnDisk READ bytesOnDisk NOTIFY loaded)
    // "1.2 MB on disk in /var/lib/brackenfold."
    Q_PROPERTY(QString sizeSentence READ sizeSentence NOTIFY loaded)
    Q_PROPERTY(int matchCount READ matchCount NOTIFY filtered)
    Q_PROPERTY(bool isFiltering READ isFiltering NOTIFY filtered)
    // "Showing the 2000 most recent of 2001 matching entries. …"; empty up to 2000 matches.
    Q_PROPERTY(QString closingNote READ closingNote NOTIFY filtered)
    Q_PROPERTY(int viewLevel READ viewLevel WRITE setViewLevel NOTIFY filtered)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY filtered)
    Q_PROPERTY(int recordingDetail READ recordingDetail WRITE setRecordingDetail NOTIFY recordingDetailChanged)
    // Empty until an export or a delete has an outcome.
    Q_PROPERTY(QString actionMessage READ actionMessage NOTIFY actionMessageChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportingChanged)
    Q_PROPERTY(QString boundsSentence READ boundsSentence CONSTANT)
    Q_PROPERTY(QString sharedFolder READ sharedFolder CONSTANT)
    Q_PROPERTY(brackenfold::app::DiagnosticsRows* rows READ rows CONSTANT)
    Q_PROPERTY(brackenfold::app::BlockSummaryModel* blocks READ blocks CONSTANT)

public:
    struct Services {
        platform::paths::SharedLocation location;
        std::shared_ptr<platform::dispatch::Dispatcher> dispatcher;
        std::shared_ptr<const nerit::flow::Clock> clock;
        // The app's own log: its minimum level is the recording detail.
        shared::DiagnosticLog* log = nullptr;
        platform::defaults::UserDefaults* defaults = nullptr;
        // Null: the card shows that no roll-up has run.
        UsageStats* usage = nullptr;
        std::shared_ptr<DiagnosticsDesktop> desktop;
        // Deletes the four log files; true when none is left.
        std::function<bool()> purge;
    };

    static constexpr std::size_t renderLimit = 2000;

    explicit DiagnosticsViewModel(Services services, QObject* parent = nullptr);

    bool loading() const { return loading_; }
    bool hasLoadedOnce() const { return hasLoadedOnce_; }
    bool hasEntries() const { return !snapshot_.entries.empty(); }
    qint64 bytesOnDisk() const { return snapshot_.bytesOnDisk; }
    QString sizeSentence() const;
    int matchCount() const { return static_cast<int>(matchCount_); }
    bool isFiltering() const;
    QString closingNote() const;
    int viewLevel() const { return shared::levelValue(viewLevel_); }
    void setViewLevel(int level);
    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    int recordingDetail() const { return shared::levelValue(recordingDetail_); }
    void setRecordingDetail(int level);
    QString actionMessage() const { return actionMessage_; }
    bool exporting() const { return exporting_; }
    QString boundsSentence() const;
    QString sharedFolder() const;
    DiagnosticsRows* rows() const { return rows_; }
    BlockSummaryModel* blocks() const { return blocks_; }
    const std::optional<LogFingerprint>& lastFingerprint() const { return lastFingerprint_; }

    // The pane has just been shown: a fresh reading and a fresh roll-up. The
    // filters stay as the user left them; the pane shows them again.
    Q_INVOKABLE void shown();
    // The pane's 5 s tick: reads the log again only when its files changed.
    Q_INVOKABLE void poll();
    // Starts a background load unless one runs.
    Q_INVOKABLE void reload();
    // Asks where to save, then writes the export in the background.
    Q_INVOKABLE void exportLog();
    Q_INVOKABLE void deleteLogs();
    // The existing log files in the file manager, else the shared folder.
    Q_INVOKABLE void reveal();
    // "Updated 12 sec. ago"; empty before the first load. It ages only when asked.
    Q_INVOKABLE QString updatedText() const;

signals:
    void loadingChanged();
    void loaded();
    void filtered();
    void recordingDetailChanged();
    void actionMessageChanged();
    void exportingChanged();

private:
    void apply(LogSnapshot snapshot);
    void recompute();
    void changeRecordingDetail(shared::DiagnosticLevel level, shared::DiagnosticLevel previous);
    void finishExport(const std::filesystem::path& file, const std::optional<std::string>& failure);
    void setActionMessage(QString message);

    Services services_;
    std::shared_ptr<DiagnosticsViewModel*> self_ = std::make_shared<DiagnosticsViewModel*>(this);
    DiagnosticsRows* rows_;
    BlockSummaryModel* blocks_;

    LogSnapshot snapshot_;
    std::size_t matchCount_ = 0;
    bool loading_ = false;
    // Asked to read while a read was under way, which may predate what
    // prompted the ask (a delete): read once more when it lands.
    bool readAgain_ = false;
    bool hasLoadedOnce_ = false;
    bool exporting_ = false;
    std::optional<nerit::flow::Instant> lastUpdated_;
    std::optional<LogFingerprint> lastFingerprint_;
    QString actionMessage_;
    shared::DiagnosticLevel viewLevel_ = shared::DiagnosticLevel::debug;
    QString searchText_;
    shared::DiagnosticLevel recordingDetail_ = shared::DiagnosticLevel::info;
};

// The model on this machine's shared directory and the app's own log, with
// the shared usage statistics and the running desktop; owned by `parent`.
DiagnosticsViewModel* makeSystemDiagnosticsViewModel(QObject* parent);

}  // namespace brackenfold::app
