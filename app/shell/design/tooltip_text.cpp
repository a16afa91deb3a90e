/*
 * Joins explanation and text with a newline, testing whether the explanation is present, not
 * whether it is empty.
 */
#include "app/shell/design/tooltip_text.hpp"

namespace brackenfold::app {

std::string composeTooltip(std::string_view text, const std::optional<std::string_view>& help) {
    if (!help) return std::string(text);
    std::string tooltip;
    tooltip.reserve(help->size() + 1 + text.size());
    tooltip.append(*help).append("\n").append(text);
    return tooltip;
}

}  // namespace brackenfold::app
