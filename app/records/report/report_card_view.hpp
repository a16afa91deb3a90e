#pragma once

// What the report screen draws from one card: every count in the locale's
// grouped integer format, the sentences with nouns that agree with their counts, the
// chart's points and the two highlight rows.
//
// Keys of the map: hasConnections, windowLabel, sentence, trackers, apps,
// connections, blocked, anyBlocked, perDay (numbers, oldest day first),
// topTalker and topTrackerMagnet (maps of app and detail; absent when the
// card has none), footnote.

#include <QLocale>
#include <QString>
#include <QVariantMap>

#include <cstdint>

#include "app/records/report/report_card_vm.hpp"

namespace brackenfold::app {

// A count as the card shows it: 1234 reads "1,234" in English.
QString reportCount(std::int64_t count, const QLocale& locale);

QVariantMap reportCardView(const ReportCardVM& card, const QLocale& locale);

}  // namespace brackenfold::app
