/*
 * Presents the latest block roll-up of the statistics service as a list of apps plus a few lines
 * of text. Each signal from the service leads to follow, which copies the top apps into rows_ and
 * announces a change; the text methods read the roll-up afresh through shown() each time. A null
 * service is allowed and looks like one that has never run.
 */
#include "app/settings/diagnostics/block_summary_model.hpp"

#include <algorithm>

#include "app/services/live/counted_words.hpp"

namespace brackenfold::app {

namespace {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString countedText(std::int64_t count, std::string_view one, std::string_view many) {
    return qt(counted(count, one, many));
}

}  // namespace

BlockSummaryModel::BlockSummaryModel(UsageStats* usage, QObject* parent) : QAbstractListModel(parent), usage_(usage) {
    if (usage_) {
        connect(usage_, &UsageStats::latestChanged, this, &BlockSummaryModel::follow);
        connect(usage_, &UsageStats::computingChanged, this, &BlockSummaryModel::follow);
        connect(usage_, &UsageStats::windowChanged, this, &BlockSummaryModel::follow);
    }
    // Picks up a roll-up that finished before this model was created, for which no signal would
    // arrive any more.
    follow();
}

// The pointer refers to the roll-up held by the service, so use it at once and do not keep it: a
// later roll-up replaces those figures.
const BlockStats* BlockSummaryModel::shown() const {
    if (!usage_ || !usage_->latest()) return nullptr;
    const BlockStats& latest = *usage_->latest();
    // Figures of another window wait for the roll-up of the picked one.
    if (usage_->computing() && latest.windowLabel != windowLabel(usage_->window())) return nullptr;
    // A new roll-up of the same window leaves the old figures on show until it ends.
    return &latest;
}

void BlockSummaryModel::follow() {
    std::vector<BlockedApp> next;
    if (const BlockStats* stats = shown()) {
        const auto count = std::min(stats->apps.size(), shownApps);
        next.assign(stats->apps.begin(), stats->apps.begin() + static_cast<std::ptrdiff_t>(count));
    }
    // A reset makes views drop their selection and scroll position, so it happens only when the
    // rows differ. The signal below is sent regardless, since state or texts may have changed with
    // the same rows.
    if (next != rows_) {
        beginResetModel();
        rows_ = std::move(next);
        endResetModel();
    }
    emit changed();
}

int BlockSummaryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant BlockSummaryModel::data(const QModelIndex& index, int role) const {
    // Also rejects rows past the end, which keeps the access to rows_ below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const BlockedApp& app = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case NameRole:
            return qt(app.name.empty() ? app.signingId : app.name);
        case DestinationsRole:
            return countedText(app.distinctEndpoints, "destination", "destinations");
        case DroppedRole:
            return QString::number(app.dropped);
        case IdRole:
            return qt(app.id());
        default:
            return {};
    }
}

QHash<int, QByteArray> BlockSummaryModel::roleNames() const {
    return {{NameRole, "name"}, {DestinationsRole, "destinations"}, {DroppedRole, "dropped"}, {IdRole, "appId"}};
}

// The enum value serves as the position in allBlockStatsWindows, so the enum and that array must
// keep the same order.
int BlockSummaryModel::windowIndex() const {
    return usage_ ? static_cast<int>(usage_->window()) : static_cast<int>(BlockStatsWindow::day);
}

void BlockSummaryModel::setWindowIndex(int index) {
    // An index of -1, as a view gives for no selection, leaves the window unchanged.
    if (!usage_ || index < 0 || index >= static_cast<int>(allBlockStatsWindows.size())) return;
    usage_->setWindow(allBlockStatsWindows[static_cast<std::size_t>(index)]);
}

QStringList BlockSummaryModel::windowLabels() {
    QStringList labels;
    for (const auto window : allBlockStatsWindows) labels << qt(windowLabel(window));
    return labels;
}

BlockSummaryModel::State BlockSummaryModel::state() const {
    // Figures on show take precedence over a running roll-up, so waiting appears only when there
    // is nothing to display.
    if (const BlockStats* stats = shown()) return stats->historyAvailable ? State::rollup : State::noHistory;
    return usage_ && usage_->computing() ? State::waiting : State::neverRun;
}

QString BlockSummaryModel::countsText() const {
    const BlockStats* stats = shown();
    if (!stats || !stats->historyAvailable) return {};
    return QString::number(stats->dropped) + QStringLiteral(" of ") +
           countedText(stats->retired, "connection", "connections");
}

QString BlockSummaryModel::statusLine() const {
    switch (state()) {
        case State::waiting:
            return QStringLiteral("Counting…");
        case State::neverRun:
            return QStringLiteral("No roll-up has run yet.");
        case State::noHistory:
            return {};
        case State::rollup:
            break;
    }
    // Not null here: state() returns rollup only when shown() has figures.
    const BlockStats* stats = shown();
    if (!stats->apps.empty()) return {};
    // The label "Last hour" becomes "Nothing was blocked in the last hour."
    return QStringLiteral("Nothing was blocked in the ") + qt(stats->windowLabel).toLower() + QLatin1Char('.');
}

QString BlockSummaryModel::moreLine() const {
    const BlockStats* stats = shown();
    if (!stats || stats->apps.size() <= shownApps) return {};
    // The test above rules out a smaller size, which would wrap around in this unsigned
    // subtraction.
    const auto more = static_cast<std::int64_t>(stats->apps.size() - shownApps);
    return countedText(more, "more application", "more applications") + QLatin1Char(' ') +
           qt(agreeing(more, "was", "were")) + QStringLiteral(" blocked in this window.");
}

QString BlockSummaryModel::coverageNote() const {
    const BlockStats* stats = shown();
    return stats ? qt(stats->coverageNote()) : QString();
}

}  // namespace brackenfold::app
