#pragma once

// What the main window does with its firewall controller and the consent
// gate as it is shown, as consent is given and as the filter state becomes
// known, in a fixed order. The participants are plain calls so a test can
// record the order.

#include <functional>

namespace brackenfold::app {

struct WindowParticipants {
    std::function<bool()> consentSatisfied;
    std::function<void(bool)> setFirewallConsent;
    std::function<void(bool)> setProxyConsent;
    std::function<void()> refreshState;
    std::function<bool()> stateResolved;
    std::function<void()> startTourIfNeeded;
};

class WindowSession {
public:
    explicit WindowSession(WindowParticipants participants) : p_(std::move(participants)) {}

    // Every time the window's content is shown: the controller reads its
    // state whether or not consent is given.
    void appeared();
    // The controller published stateResolved (also its current value when
    // the window subscribes).
    void stateResolvedPublished() { maybeStartTour(); }
    // The consent screen was shown or dismissed.
    void consentPresentationChanged();

private:
    bool passConsent();
    void maybeStartTour();

    WindowParticipants p_;
};

}  // namespace brackenfold::app
