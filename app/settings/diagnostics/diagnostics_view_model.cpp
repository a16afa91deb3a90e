/*
 * Drives the diagnostics pane: it loads the log off the main thread, keeps the last snapshot and
 * derives the visible rows from it whenever the snapshot, the level or the search text changes.
 * Loads run one at a time, and a request made meanwhile is remembered as one more. Background work
 * comes back through the main queue and reaches the view model by a weak handle, so a result that
 * arrives after its end is dropped. Export, delete and reveal report to the user through one
 * shared action message.
 */
#include "app/settings/diagnostics/diagnostics_view_model.hpp"

#include <utility>

#include "app/services/diagnostics/app_diagnostics.hpp"
#include "app/settings/diagnostics/diagnostics_export.hpp"
#include "app/settings/diagnostics/size_and_age_text.hpp"
#include "platform/paths/directory.hpp"

namespace brackenfold::app {

using shared::DiagnosticEvent;
using shared::DiagnosticLevel;

namespace {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// The block summary takes its pointer from services_, because the parameter has been moved from by
// then. Both child models have this object as parent, and Qt deletes them with it.
DiagnosticsViewModel::DiagnosticsViewModel(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      rows_(new DiagnosticsRows(this)),
      blocks_(new BlockSummaryModel(services_.usage, this)) {
    // The stored choice is applied, not changed again: going through the
    // change handler would record "recording detail changed" on every visit.
    if (const auto persisted = shared::DiagnosticLog::persistedMinimumLevel(*services_.defaults)) {
        // Without a stored choice, this field and the log both keep the level they already have.
        recordingDetail_ = *persisted;
        services_.log->setMinimumLevel(*persisted);
    }
}

// Tells the size as of the last load, not of this moment.
QString DiagnosticsViewModel::sizeSentence() const {
    return qt(byteCountText(snapshot_.bytesOnDisk)) + QStringLiteral(" on disk in ") + sharedFolder() +
           QLatin1Char('.');
}

// Debug is the level that hides nothing, and a search of blanks alone does not count as one.
bool DiagnosticsViewModel::isFiltering() const {
    const auto search = searchText_.toStdString();
    return viewLevel_ != DiagnosticLevel::debug || !trimmedSearch(search).empty();
}

QString DiagnosticsViewModel::closingNote() const {
    // With 2000 rows at most, 2500 matches give "the 2000 most recent of 2500", while exactly 2000
    // give no note.
    if (matchCount_ <= renderLimit) return {};
    return QStringLiteral("Showing the %1 most recent of %2 matching entries. Export the log to read all of it.")
        .arg(rows_->rowCount())
        .arg(static_cast<qulonglong>(matchCount_));
}

// A number that is no level is ignored. Otherwise the kept snapshot is filtered again, without
// reading the disk.
void DiagnosticsViewModel::setViewLevel(int level) {
    const auto value = shared::diagnosticLevel(level);
    if (!value) return;
    viewLevel_ = *value;
    recompute();
}

void DiagnosticsViewModel::setSearchText(const QString& text) {
    searchText_ = text;
    recompute();
}

void DiagnosticsViewModel::setRecordingDetail(int level) {
    const auto value = shared::diagnosticLevel(level);
    if (!value) return;
    // Kept for changeRecordingDetail, which compares the two: picking the same level again neither
    // stores nor logs anything.
    const auto previous = recordingDetail_;
    recordingDetail_ = *value;
    if (recordingDetail_ != previous) emit recordingDetailChanged();
    changeRecordingDetail(recordingDetail_, previous);
}

void DiagnosticsViewModel::changeRecordingDetail(DiagnosticLevel level, DiagnosticLevel previous) {
    if (level == previous) return;
    // The level first: a change to errors only is then not itself recorded.
    services_.log->setMinimumLevel(level);
    (void)services_.defaults->set(shared::DiagnosticLog::recordingDetailKey, std::int64_t{shared::levelValue(level)});
    const auto label = qt(shared::levelLabel(level)).trimmed().toStdString();
    AppDiagnostics::log(*services_.log, DiagnosticLevel::info, DiagnosticEvent::diagnostics, "recording detail changed",
                        {{"level", label}});
}

// Both sizes come from the log's own constant, so the sentence follows a change of the cap. The
// cap is widened to 64 bits before it is multiplied by four.
QString DiagnosticsViewModel::boundsSentence() const {
    const auto file = qt(byteCountText(static_cast<std::int64_t>(shared::DiagnosticLog::rollOverBytes)));
    // One current and one earlier file for each of the two roles.
    const auto total = qt(byteCountText(static_cast<std::int64_t>(shared::DiagnosticLog::rollOverBytes) * 4));
    return QStringLiteral("Each file is capped at %1 and one earlier file is kept, so the log never exceeds about %2 in "
                          "total. Older entries are discarded automatically.")
        .arg(file, total);
}

QString DiagnosticsViewModel::sharedFolder() const { return qt(services_.location.directory.string()); }

// Loads even if the log looks unchanged, unlike poll. The usage statistics may be absent, and the
// log is then shown without them.
void DiagnosticsViewModel::shown() {
    reload();
    if (services_.usage) services_.usage->refresh();
}

// Starts a load only if none was started yet or the files' fingerprint differs from the one taken
// at the last load.
void DiagnosticsViewModel::poll() {
    if (!lastFingerprint_ || *lastFingerprint_ != logFingerprint(services_.location)) reload();
}

void DiagnosticsViewModel::reload() {
    // Three requests during one load still lead to a single further read, which apply starts.
    if (loading_) {
        readAgain_ = true;
        return;
    }
    // Taken before the read: a line written in between makes the next poll load once more. Taken
    // afterwards, the fingerprint could cover a line the snapshot lacks, and poll would not
    // notice.
    lastFingerprint_ = logFingerprint(services_.location);
    loading_ = true;
    emit loadingChanged();
    // The worker gets copies and a weak handle, not `this`; the handle is locked back on the main
    // queue, where the view model is used.
    services_.dispatcher->concurrent([location = services_.location, main = services_.dispatcher->mainQueue(),
                                      weak = std::weak_ptr<DiagnosticsViewModel*>(self_)] {
        // Shared so that the callback can be copied without copying the entries; apply then moves
        // them out.
        auto snapshot = std::make_shared<LogSnapshot>(loadLogSnapshot(location));
        main->async([weak, snapshot] {
            if (const auto self = weak.lock()) (*self)->apply(std::move(*snapshot));
        });
    });
}

// loading_ is cleared before the signals and before the reload at the end, which would otherwise
// only set readAgain_ again.
void DiagnosticsViewModel::apply(LogSnapshot snapshot) {
    snapshot_ = std::move(snapshot);
    loading_ = false;
    hasLoadedOnce_ = true;
    lastUpdated_ = services_.clock->now();
    emit loadingChanged();
    emit loaded();
    recompute();
    // The flag is cleared as it is read; left set, it would make every load start another.
    if (std::exchange(readAgain_, false)) reload();
}

void DiagnosticsViewModel::recompute() {
    const auto search = searchText_.toStdString();
    // The result holds positions in snapshot_.entries, valid for this snapshot only. matchCount
    // counts the matches beyond the render limit too.
    const auto result = filterSnapshot(snapshot_, viewLevel_, search, renderLimit);
    std::vector<shared::DiagnosticEntry> visible;
    visible.reserve(result.visible.size());
    // Copied, as the snapshot is needed whole for the next change of level or search.
    for (const auto index : result.visible) visible.push_back(snapshot_.entries[index]);
    matchCount_ = result.matchCount;
    rows_->update(std::move(visible));
    // Sent last, so that a listener who reads the closing note finds the new count and the new
    // rows together.
    emit filtered();
}

QString DiagnosticsViewModel::updatedText() const {
    // Empty until the first load is in; after that the age is worked out anew at each call.
    if (!lastUpdated_) return {};
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(services_.clock->now() - *lastUpdated_);
    return QStringLiteral("Updated ") + qt(relativeAgeText(age));
}

void DiagnosticsViewModel::exportLog() {
    // One export at a time. Cancelling the dialog changes nothing.
    if (exporting_) return;
    const auto file = services_.desktop->chooseExportFile(suggestedExportName(services_.clock->now()),
                                                          std::string(exportDialogMessage));
    if (!file) return;
    exporting_ = true;
    emit exportingChanged();
    // The clock is read again, since the dialog may have stayed open for long: the header gets the
    // time the writing was requested, not that of the suggested name.
    services_.dispatcher->concurrent([location = services_.location, now = services_.clock->now(), file = *file,
                                      main = services_.dispatcher->mainQueue(),
                                      weak = std::weak_ptr<DiagnosticsViewModel*>(self_)] {
        // Reads both logs afresh instead of using the snapshot, so the level and search set in the
        // pane do not narrow the export.
        const auto text = diagnosticsExportText(now, location.directory.string(),
                                                shared::DiagnosticLog::readMerged(location));
        auto failure = writeDiagnosticsExport(file, text);
        main->async([weak, file, failure = std::move(failure)] {
            if (const auto self = weak.lock()) (*self)->finishExport(file, failure);
        });
    });
}

void DiagnosticsViewModel::finishExport(const std::filesystem::path& file, const std::optional<std::string>& failure) {
    // Cleared on failure as well, so that the export can be tried again.
    exporting_ = false;
    emit exportingChanged();
    if (failure) {
        setActionMessage(QStringLiteral("Could not write the export: ") + qt(*failure));
        return;
    }
    setActionMessage(QStringLiteral("Exported to ") + qt(file.string()) + QLatin1Char('.'));
    // The name only: where the user keeps the copy is none of the log's business.
    AppDiagnostics::log(*services_.log, DiagnosticLevel::info, DiagnosticEvent::diagnostics, "diagnostics exported",
                        {{"file", file.filename().string()}});
}

void DiagnosticsViewModel::deleteLogs() {
    const bool gone = services_.purge();
    setActionMessage(gone ? QStringLiteral("Diagnostics log deleted. Brackenfold keeps recording new entries from now on.")
                          : QStringLiteral("A diagnostics file is still present. This is usually the filter service "
                                           "writing new entries immediately after the delete, in which case the earlier "
                                           "entries are gone and only new ones remain. If the size below does not drop, "
                                           "the shared folder may not be writable by administrators on this computer."));
    // Done whatever purge answered, so the size shown follows the disk. If a load is already
    // running, its result may predate the delete, and the queued one replaces it.
    reload();
}

void DiagnosticsViewModel::reveal() {
    std::vector<std::filesystem::path> present;
    // If the folder cannot be opened the list stays empty, and the desktop is asked for the folder
    // instead.
    if (const auto directory = platform::paths::Directory::open(services_.location.directory)) {
        for (const auto& path : shared::DiagnosticLog::allPaths(services_.location)) {
            if (directory->exists(path.filename().string())) present.push_back(path);
        }
    }
    const QString folder = qt(services_.location.directory.string());
    // The desktop may answer late, so this holds a weak handle and its own copy of the folder's
    // name. Success needs no message.
    const auto report = [weak = std::weak_ptr<DiagnosticsViewModel*>(self_), folder](bool shown) {
        const auto self = weak.lock();
        if (!self || shown) return;
        (*self)->setActionMessage(QStringLiteral("No file manager could show the log files. They are in ") + folder +
                                  QLatin1Char('.'));
    };
    // showFiles requires at least one file, hence the separate call when none exists yet.
    if (present.empty()) {
        services_.desktop->openFolder(services_.location.directory, report);
    } else {
        services_.desktop->showFiles(present, report);
    }
}

// Signals even when the text is the same, so a second identical outcome is announced too.
void DiagnosticsViewModel::setActionMessage(QString message) {
    actionMessage_ = std::move(message);
    emit actionMessageChanged();
}

}  // namespace brackenfold::app
