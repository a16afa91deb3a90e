/*
 * Turns rules, postures and counts into the English text and the visual keys that the rules screen
 * shows. The functions hold no state and work only from their arguments and constants, so they can
 * be called in any order. Process-dependent answers come from visiting the rule's process variant.
 * The tile colour is built on the mark, so icon and colour follow the same identity.
 */
#include "app/records/rules/rules_screen_texts.hpp"

#include <algorithm>

#include "app/services/live/app_icon_identity.hpp"
#include "app/services/live/theme_palette.hpp"
#include "app/services/rules/rules_document_files.hpp"
#include "core/flow/overloaded.hpp"

namespace brackenfold::app::rules_screen {

using Process = StoredRule::Process;

// Every alternative is listed without a catch-all, so a new kind of process fails to compile here
// until it gets a label.
std::string kindLabel(const StoredRule& rule) {
    return std::visit(nerit::Overloaded{
                          [](const Process::Signature&) { return std::string("This process only"); },
                          [](const Process::SignatureFamily&) {
                              return std::string("This app and its helper processes");
                          },
                          [](const Process::Path&) { return std::string("This executable path"); },
                          [](const Process::Unknown&) { return std::string("Processes with no identity"); },
                      },
                      rule.process.value);
}

// Signature and family rules use one string for both icon and colour. The remaining kinds share a
// generic branch: no icon, and the display name as colour key, so /usr/bin/curl is coloured by
// "curl". A new kind of process would land in that branch without a compile error.
RuleMark ruleMark(const StoredRule& rule) {
    return std::visit(nerit::Overloaded{
                          [](const Process::Signature& p) {
                              // Cuts the identifier to its family: org.mozilla.firefox.gpu gives
                              // org.mozilla.firefox, so a helper looks like its app.
                              std::string root = AppIconIdentity::familyRoot(p.id);
                              return RuleMark{.iconIdentity = root, .colorKey = root};
                          },
                          [](const Process::SignatureFamily& p) {
                              return RuleMark{.iconIdentity = p.root, .colorKey = p.root};
                          },
                          [&rule](const auto&) { return RuleMark{.iconIdentity = std::nullopt, .colorKey = rule.displayName()}; },
                      },
                      rule.process.value);
}

// Only the colour key counts. Scope and action play no part, so an allow and a block rule for the
// same app share a tile colour.
int tintIndex(const StoredRule& rule) {
    return AppIconIdentity::colorIndex(ruleMark(rule).colorKey, static_cast<int>(theme::monogramPalette.size()));
}

std::string coverageStatement(const std::vector<StoredRule>& rules) {
    // Block rules are skipped: a block rule between two Allow rules still gives 2.
    const auto allows = std::count_if(rules.begin(), rules.end(), [](const StoredRule& rule) { return rule.allow; });
    // With nothing allowed the sentence states the outcome, that every application is blocked,
    // instead of a count.
    if (allows == 0) {
        return "This rule set contains no Allow rules, so every application will be blocked until you add one.";
    }
    // One is separate because the second sentence changes as well, from "they do" to "it does".
    if (allows == 1) return "This rule set contains 1 Allow rule. Traffic it does not cover will be blocked.";
    return "This rule set contains " + std::to_string(allows) +
           " Allow rules. Traffic they do not cover will be blocked.";
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new policy here. Until it has a case, it would get the Monitoring look from the final return.
PostureLook postureLook(nerit::DefaultPolicyKind policy) {
    switch (policy) {
        case nerit::DefaultPolicyKind::SilentDeny:
            // The hex escapes are UTF-8 bytes for a dash, and for a curly apostrophe in other
            // texts. A hex escape runs on for as long as hex digits follow, so the next character
            // must not be 0-9 or a-f unless the literal is split there.
            return {.title = "Apps with no rule are blocked",
                    .description = "Lockdown \xE2\x80\x94 a connection from an application with no Allow rule is "
                                   "dropped. Core connectivity (DNS, DHCP, mDNS, loopback) is not filtered.",
                    .symbol = "hand.raised.fill",
                    .tint = "coral"};
        case nerit::DefaultPolicyKind::Ask:
            // This version lets such connections through: the Monitoring title.
            return {.title = "Apps with no rule are allowed",
                    .description = "Your rules file asks for a prompt on every new app, but this version of "
                                   "Brackenfold can\xE2\x80\x99t show one, so those connections are allowed and "
                                   "recorded instead \xE2\x80\x94 review them in Alerts.",
                    .symbol = "questionmark.circle.fill",
                    .tint = "amber"};
        // Leaves the switch for the return below, which also gives the function a result on every
        // path.
        case nerit::DefaultPolicyKind::SilentAllow:
            break;
    }
    return {.title = "Apps with no rule are allowed",
            .description = "Monitoring \xE2\x80\x94 the connection is allowed and recorded. Review it in Alerts and "
                           "decide then.",
            .symbol = "moon.zzz.fill",
            .tint = "teal"};
}

// Only 1 has its own wording; 0 would read "0 rules were removed".
std::string droppedRulesTitle(int count) {
    return count == 1 ? "One rule was removed" : std::to_string(count) + " rules were removed";
}

std::string rejectedBannerBody(const std::optional<std::filesystem::path>& keptAt) {
    const std::string opening =
        "Brackenfold can\xE2\x80\x99t parse the rules file on this computer, so it\xE2\x80\x99s showing an empty list. ";
    // A path means the refused text has already been set aside, so this wording looks back and
    // gives the full location. Without one, the text below speaks of what the first change will
    // do.
    if (keptAt) {
        return opening + "Its text was kept at " + keptAt->string() +
               " before your first change here replaced the file \xE2\x80\x94 if it was written by a newer version "
               "of Brackenfold, put it back after updating to bring those rules back.";
    }
    // Uses the shared backup name constant, so the promised name follows that constant if it
    // changes.
    return opening +
           "If it was written by a newer version of Brackenfold, updating will bring your rules back. Adding a rule "
           "here replaces the file; its text is kept beside it first, as " +
           std::string(rejectedBackupName) + ".";
}

}  // namespace brackenfold::app::rules_screen
