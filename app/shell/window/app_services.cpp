/*
 * Makes the QML bridges over the services it is given and keeps track of the newest window's
 * firewall bridge. Opening a window replaces the tracked bridge but leaves the previous one alive
 * until its own window is released. The review is told the enforcing state once at opening and
 * then on each status change of the tracked bridge.
 */
#include "app/shell/window/app_services.hpp"

namespace brackenfold::app {

// services_ is declared before the two summaries, so it is already filled when they dereference
// its pointers; the parameter has been moved from by then.
AppServices::AppServices(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      rules_(new RuleSummary(*services_.rules, this)),
      review_(new ReviewSummary(*services_.review, this)) {}

FirewallBridge* AppServices::openWindowFirewall() {
    firewall_ = new FirewallBridge(services_.newFirewallController(), this);
    // The review's sentences about enforcement follow the newest window's
    // controller, as its top bar does.
    const auto tellReview = [this, bridge = firewall_.data()] {
        // An older window's bridge stays connected until it is released, so once a newer one is
        // tracked its status changes must not reach the review.
        if (bridge == firewall_) services_.review->setFilterEnforcing(bridge->enforcing());
    };
    connect(firewall_, &FirewallBridge::statusChanged, this, tellReview);
    tellReview();
    emit firewallChanged();
    return firewall_;
}

void AppServices::releaseWindowFirewall(FirewallBridge* bridge) {
    // Compared before the delete: destroying the tracked bridge clears the QPointer, and the
    // comparison would then come out false and the change go unannounced.
    const bool current = bridge == firewall_;
    delete bridge;
    if (current) emit firewallChanged();
}

void AppServices::startTray() {
    if (tray_) return;
    tray_ = new TrayPanelModel(services_.subscribeToFeed, services_.now, this);
    emit trayChanged();
}

}  // namespace brackenfold::app
