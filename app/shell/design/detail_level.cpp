/*
 * Converts raw numbers to content priorities and decides from the width class whether a priority
 * is shown.
 */
#include "app/shell/design/detail_level.hpp"

namespace brackenfold::app {

std::optional<Detail> detailFromRaw(int raw) {
    // Both -1, the value of an ungated item, and 5 give nothing.
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<Detail>(raw);
}

bool detailShown(Detail level, BrackenfoldSize size) {
    switch (level) {
    case Detail::control:
    case Detail::primary:
    case Detail::secondary: return true;
    case Detail::tertiary: return size != BrackenfoldSize::compact;
    case Detail::ancillary: return size == BrackenfoldSize::wide;
    }
    return true;
}

}  // namespace brackenfold::app
