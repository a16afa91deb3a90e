#pragma once

// The tooltip of a single-line text: its full wording, under an explanation
// when there is one. An empty explanation still counts as one, so the
// tooltip then opens with an empty line.

#include <optional>
#include <string>
#include <string_view>

namespace brackenfold::app {

std::string composeTooltip(std::string_view text, const std::optional<std::string_view>& help);

}  // namespace brackenfold::app
