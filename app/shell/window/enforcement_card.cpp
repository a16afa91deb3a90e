/*
 * Turns the state of the saved rules into one sentence and a tint. The checks stand in order of
 * rank and each returns at once, so a later one can rely on the earlier ones not applying.
 */
#include "app/shell/window/enforcement_card.hpp"

#include "app/services/live/counted_words.hpp"

namespace brackenfold::app {

Enforcement enforcement(const EnforcementInputs& inputs) {
    if (!inputs.extensionSynced) {
        return {"Rules saved on this computer, but not reaching the filter yet — retrying.", "amber"};
    }
    // Has to come before the count: with a rejected file and a count of 0, "No rules yet" would
    // hide that the saved rules were lost.
    if (inputs.rulesFileRejected) {
        return {"The saved rules couldn’t be read and were reset. Author them again.", "coral"};
    }
    if (inputs.ruleCount == 0) return {"No rules yet. Every app is handled by the default policy.", "ink3"};
    const std::string rules = counted(inputs.ruleCount, "rule", "rules");
    if (inputs.filterEnabled) return {rules + " enforced by the filter.", "accent"};
    // The noun and the pronoun both follow the count: 1 gives "1 rule saved — it applies", 2 gives
    // "2 rules saved — they apply".
    return {rules + " saved — " + std::string(agreeing(inputs.ruleCount, "it applies", "they apply")) +
                " whenever the filter is on.",
            "ink3"};
}

}  // namespace brackenfold::app
