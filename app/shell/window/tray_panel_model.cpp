/*
 * Works out a new summary for each snapshot, compares it with the last one and signals only the
 * groups of values that differ.
 */
#include "app/shell/window/tray_panel_model.hpp"

namespace brackenfold::app {

TrayPanelModel::TrayPanelModel(const FeedSubscription& subscribe, Clock now, QObject* parent)
    : QObject(parent), now_(std::move(now)) {
    subscribe(*this, [this](const LiveSnapshot& snapshot) { apply(snapshot); });
}

void TrayPanelModel::apply(const LiveSnapshot& snapshot) {
    TraySummary next = traySummary(snapshot, now_());
    const bool countsMoved =
        next.open != summary_.open || next.blocked != summary_.blocked || next.apps != summary_.apps;
    const bool freshnessMoved = next.fresh != summary_.fresh;
    recent_.apply(next.recent);
    // Stored before the signals go out, so a handler reading a property gets the new value; the
    // comparisons above need next before it is moved from.
    summary_ = std::move(next);
    if (countsMoved) emit countsChanged();
    if (freshnessMoved) emit freshChanged();
}

}  // namespace brackenfold::app
