/*
 * Turns the framework's stop reason into words for the diagnostics log, through one switch with a
 * numeric fallback, so that a reason this build does not know still leaves a usable line.
 */
#include "filter/stop_reason_text.hpp"

namespace brackenfold::filter {

std::string stopReasonText(platform::content_filter::StopReason reason) {
    using Reason = platform::content_filter::StopReason;
    // Has no default label, so a compiler's switch warning can show a reason added to the
    // enumeration but not named here.
    switch (reason) {
        case Reason::none: return "none";
        case Reason::userInitiated: return "user turned filtering off";
        case Reason::providerFailed: return "provider failed";
        case Reason::noNetworkAvailable: return "no network available";
        case Reason::unrecoverableNetworkChange: return "unrecoverable network change";
        case Reason::providerDisabled: return "provider disabled";
        case Reason::authenticationCanceled: return "authentication canceled";
        case Reason::configurationFailed: return "configuration failed";
        case Reason::idleTimeout: return "idle timeout";
        case Reason::configurationDisabled: return "configuration disabled";
        case Reason::configurationRemoved: return "configuration removed";
        case Reason::superseded: return "superseded by a newer filter service (update swap)";
        case Reason::userLogout: return "user logout";
        case Reason::userSwitch: return "user switch";
        case Reason::connectionFailed: return "connection failed";
        case Reason::sleep: return "system sleep";
        case Reason::appUpdate: return "app update";
    }
    // Reached by values without a case: 17 gives "unrecognized (17)". The signed type keeps a
    // negative value readable, -1 giving "unrecognized (-1)".
    return "unrecognized (" + std::to_string(static_cast<std::int64_t>(reason)) + ")";
}

}  // namespace brackenfold::filter
