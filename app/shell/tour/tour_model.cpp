/*
 * Moves the guided tour between hidden and shown and from stop to stop. Starting goes through
 * restart, and stepping past the last stop goes through finish. Both end in the two setters, which
 * emit only on a real change. Only finish writes the marker, so a tour hidden through setPresented
 * alone still counts as unseen.
 */
#include "app/shell/tour/tour_model.hpp"

#include <algorithm>

#include "shared/shared_identifiers.hpp"

namespace brackenfold::app::tour {

SpotlightTourModel::SpotlightTourModel(platform::defaults::UserDefaults& defaults, std::string seenKey,
                                       QObject* parent)
    : QObject(parent), defaults_(defaults), seenKey_(std::move(seenKey)) {}

SpotlightTourModel& SpotlightTourModel::shared() {
    // Lives as long as the app: the overlay and the settings screen come and go.
    static auto* const instance = new SpotlightTourModel(platform::defaults::standardDefaults(), seenKey());
    return *instance;
}

std::string SpotlightTourModel::seenKey() { return shared::appBundleIdentifier() + ".tour.seenVersion"; }

void SpotlightTourModel::setPresented(bool presented) {
    if (presented_ == presented) return;
    presented_ = presented;
    emit presentedChanged();
}

void SpotlightTourModel::setIndex(int index) {
    // With eight stops, 9 becomes 7 and -1 becomes 0. currentStop indexes the array unchecked and
    // relies on this.
    const int kept = std::clamp(index, 0, count() - 1);
    if (index_ == kept) return;
    index_ = kept;
    emit indexChanged();
}

QVariantMap SpotlightTourModel::current() const {
    const TourStop& stop = currentStop();
    return {
        {QStringLiteral("anchor"), stop.anchor ? QString::fromUtf8(stop.anchor->data(), stop.anchor->size())
                                               : QString()},
        {QStringLiteral("section"), stop.section ? static_cast<int>(*stop.section) : -1},
        {QStringLiteral("symbol"), QString::fromUtf8(stop.symbol.data(), stop.symbol.size())},
        {QStringLiteral("title"), QString::fromUtf8(stop.title.data(), stop.title.size())},
        {QStringLiteral("body"), QString::fromUtf8(stop.body.data(), stop.body.size())},
    };
}

// A missing marker counts as 0, below version 1. Raising tourVersion to 2 would make a stored 1
// unseen again.
bool SpotlightTourModel::seen() const { return defaults_.integer(seenKey_).value_or(0) >= tourVersion; }

void SpotlightTourModel::startIfNeeded() {
    if (seen() || presented_) return;
    restart();
}

void SpotlightTourModel::restart() {
    // The index goes first, so whoever reacts to presentedChanged already finds the first stop.
    setIndex(0);
    setPresented(true);
}

void SpotlightTourModel::next() {
    if (last()) return finish();
    setIndex(index_ + 1);
}

void SpotlightTourModel::back() {
    if (index_ > 0) setIndex(index_ - 1);
}

void SpotlightTourModel::finish() {
    // Stored before hiding, so a listener to presentedChanged already reads the tour as seen.
    defaults_.set(seenKey_, tourVersion);
    setPresented(false);
}

}  // namespace brackenfold::app::tour
