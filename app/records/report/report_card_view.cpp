/*
 * Turns one card into the map of texts and numbers that the report screen draws. Counts pass
 * through `reportCount`; where a noun follows, `countedFor` picks it from the same value, so
 * number and noun can't disagree. Nothing is kept between calls, and the locale shapes the numbers
 * alone, as the words are English literals.
 */
#include "app/records/report/report_card_view.hpp"

#include <QVariantList>

#include "app/services/live/counted_words.hpp"

namespace brackenfold::app {
namespace {

// A program with neither a signing identifier nor a process name still made
// its connections; a blank row would hide that.
QString appName(const std::string& app) {
    return app.empty() ? QStringLiteral("Unknown program") : QString::fromStdString(app);
}

// The count grouped as the locale writes it, then the noun that agrees.
QString countedFor(std::int64_t count, std::string_view one, std::string_view many, const QLocale& locale) {
    return reportCount(count, locale) + QLatin1Char(' ') + QString::fromUtf8(agreeing(count, one, many));
}

QVariant highlight(const std::optional<ReportCardVM::AppLine>& line, std::string_view one, std::string_view many,
                   const QLocale& locale) {
    // An invalid QVariant means "no row"; `reportCardView` tests for it and leaves the key out.
    if (!line) return {};
    return QVariantMap{{QStringLiteral("app"), appName(line->app)},
                       {QStringLiteral("detail"), countedFor(line->count, one, many, locale)}};
}

}  // namespace

QString reportCount(std::int64_t count, const QLocale& locale) { return locale.toString(qint64{count}); }

QVariantMap reportCardView(const ReportCardVM& card, const QLocale& locale) {
    const auto count = [&locale](std::int64_t value) { return reportCount(value, locale); };
    // Used by both the window label and the footnote, so the two name the same span.
    const QString days = QString::number(card.windowDays);
    QVariantList perDay;
    // Chart points are numbers, not grouped text. A double holds integers exactly up to 2^53; a
    // larger day is rounded here, while the text fields keep every digit.
    for (const std::int64_t day : card.perDay) perDay << static_cast<double>(day);
    // The counts go out as text, and "1,234" is no number to compare, so `hasConnections` and
    // `anyBlocked` carry the tests against zero.
    QVariantMap view{
        {QStringLiteral("hasConnections"), card.totalConns > 0},
        {QStringLiteral("windowLabel"), QStringLiteral("Last ") + days + QStringLiteral(" days")},
        {QStringLiteral("sentence"), countedFor(card.distinctApps, "app", "apps", locale) + QStringLiteral(" reached ") +
                                         countedFor(card.distinctTrackers, "known tracker", "known trackers", locale) +
                                         QStringLiteral(" across ") +
                                         countedFor(card.totalConns, "connection", "connections", locale) +
                                         QLatin1Char('.')},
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
    // Inserted only when there is a row, so the screen can tell by the key's absence that the card
    // has none; an invalid value under the key would still count as contained.
    if (const QVariant talker = highlight(card.topTalker, "connection", "connections", locale); talker.isValid()) {
        view.insert(QStringLiteral("topTalker"), talker);
    }
    if (const QVariant magnet = highlight(card.topTrackerMagnet, "tracker connection", "tracker connections", locale);
        magnet.isValid()) {
        view.insert(QStringLiteral("topTrackerMagnet"), magnet);
    }
    return view;
}

}  // namespace brackenfold::app
