/*
 * Forwards two signals of the review service, which is held by reference and must outlive reads of
 * the summary.
 */
#include "app/shell/window/review_summary.hpp"

namespace brackenfold::app {

ReviewSummary::ReviewSummary(SilentMode& review, QObject* parent) : QObject(parent), review_(review) {
    connect(&review_, &SilentMode::phaseChanged, this, &ReviewSummary::phaseChanged);
    connect(&review_, &SilentMode::undecidedAppsChanged, this, &ReviewSummary::undecidedAppsChanged);
}

}  // namespace brackenfold::app
