#include "app/shell/window/window_session.hpp"

namespace brackenfold::app {

bool WindowSession::passConsent() {
    const bool given = p_.consentSatisfied();
    p_.setFirewallConsent(given);
    p_.setProxyConsent(given);
    return given;
}

void WindowSession::appeared() {
    passConsent();
    p_.refreshState();
}

void WindowSession::consentPresentationChanged() {
    // Refreshing again starts the usage statistics as soon as the user accepts.
    if (passConsent()) p_.refreshState();
    maybeStartTour();
}

void WindowSession::maybeStartTour() {
    if (p_.stateResolved() && p_.consentSatisfied()) p_.startTourIfNeeded();
}

}  // namespace brackenfold::app
