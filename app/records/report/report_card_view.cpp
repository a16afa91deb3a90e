#include "app/records/report/report_card_view.hpp"

#include <QVariantList>

namespace brackenfold::app {
namespace {

// A program with neither a signing identifier nor a process name still made
// its connections; a blank row would hide that.
QString appName(const std::string& app) {
    return app.empty() ? QStringLiteral("Unknown program") : QString::fromStdString(app);
}

QVariant highlight(const std::optional<ReportCardVM::AppLine>& line, const QString& unit, const QLocale& locale) {
    if (!line) return {};
    return QVariantMap{{QStringLiteral("app"), appName(line->app)},
                       {QStringLiteral("detail"), reportCount(line->count, locale) + unit}};
}

}  // namespace

QString reportCount(std::int64_t count, const QLocale& locale) { return locale.toString(qint64{count}); }

QVariantMap reportCardView(const ReportCardVM& card, const QLocale& locale) {
    const auto count = [&locale](std::int64_t value) { return reportCount(value, locale); };
    const QString days = QString::number(card.windowDays);
    QVariantList perDay;
    for (const std::int64_t day : card.perDay) perDay << static_cast<double>(day);
    QVariantMap view{
        {QStringLiteral("hasConnections"), card.totalConns > 0},
        {QStringLiteral("windowLabel"), QStringLiteral("Last ") + days + QStringLiteral(" days")},
        // The words stay plural for every count, 1 included.
        {QStringLiteral("sentence"), count(card.distinctApps) + QStringLiteral(" apps reached ") +
                                         count(card.distinctTrackers) + QStringLiteral(" known trackers across ") +
                                         count(card.totalConns) + QStringLiteral(" connections.")},
        {QStringLiteral("trackers"), count(card.distinctTrackers)},
        {QStringLiteral("apps"), count(card.distinctApps)},
        {QStringLiteral("connections"), count(card.totalConns)},
        {QStringLiteral("blocked"), count(card.blocked)},
        {QStringLiteral("anyBlocked"), card.blocked >= 1},
        {QStringLiteral("perDay"), perDay},
        {QStringLiteral("footnote"),
         QStringLiteral("Counts KNOWN trackers from Brackenfold's offline catalog \u2014 the real number is at least "
                        "this high. Computed on your computer from the last ") +
             days + QStringLiteral(" days of recorded connections; nothing leaves the device.")},
    };
    if (const QVariant talker = highlight(card.topTalker, QStringLiteral(" connections"), locale); talker.isValid()) {
        view.insert(QStringLiteral("topTalker"), talker);
    }
    if (const QVariant magnet = highlight(card.topTrackerMagnet, QStringLiteral(" tracker connections"), locale);
        magnet.isValid()) {
        view.insert(QStringLiteral("topTrackerMagnet"), magnet);
    }
    return view;
}

}  // namespace brackenfold::app
