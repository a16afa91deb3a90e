/*
 * Joins strings into one English phrase, choosing the wording by item count.
 */
#include "app/monitor/inspector/english_list.hpp"

namespace brackenfold::app {

std::string englishList(const std::vector<std::string>& items) {
    if (items.empty()) return {};
    if (items.size() == 1) return items.front();
    if (items.size() == 2) return items[0] + " and " + items[1];
    std::string joined;
    // Each item but the last brings its own comma, hence the serial comma.
    for (std::size_t i = 0; i + 1 < items.size(); ++i) joined += items[i] + ", ";
    return joined + "and " + items.back();
}

}  // namespace brackenfold::app
