#pragma once

// What the rules screen says about the rule set: each row's kind label and
// mark, how many Allow rules a Lockdown would leave standing, the look of
// the default posture, and the titles and bodies of its banners. The
// process and scope texts of a row are the rule store's own wording
// (rule_wording.hpp), so the screen and the diagnostics log name a rule alike.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/services/rules/stored_rule.hpp"
#include "core/ffi/records.hpp"

namespace brackenfold::app::rules_screen {

// "This process only", "This app and its helper processes", "This
// executable path" or "Processes with no identity".
std::string kindLabel(const StoredRule& rule);

struct RuleMark {
    // Whose icon to look up; none for a path or an unknown process.
    std::optional<std::string> iconIdentity;
    // What picks the monogram tile's colour.
    std::string colorKey;
    friend bool operator==(const RuleMark&, const RuleMark&) = default;
};

// A signature rule shows the mark of its identifier's family, the same as a
// family rule on that root.
RuleMark ruleMark(const StoredRule& rule);
// The index into the monogram palette.
int tintIndex(const StoredRule& rule);

// One sentence on how many Allow rules the set holds; block rules do not count.
std::string coverageStatement(const std::vector<StoredRule>& rules);

struct PostureLook {
    std::string title;
    std::string description;
    // A system symbol name and a theme colour token's name.
    std::string symbol;
    std::string tint;
    friend bool operator==(const PostureLook&, const PostureLook&) = default;
};

PostureLook postureLook(nerit::DefaultPolicyKind policy);

// "One rule was removed" or "<n> rules were removed".
std::string droppedRulesTitle(int count);

// The rejected-file banner's body: before the first change, where the
// refused text will be kept; after it, where it was kept.
std::string rejectedBannerBody(const std::optional<std::filesystem::path>& keptAt);

}  // namespace brackenfold::app::rules_screen
