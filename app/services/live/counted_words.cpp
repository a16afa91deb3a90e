/*
 * Puts a number before the word that agrees with it; counted takes its word from agreeing, so both
 * follow one rule.
 */
#include "app/services/live/counted_words.hpp"

namespace brackenfold::app {

std::string_view agreeing(std::int64_t count, std::string_view one, std::string_view many) {
    return count == 1 ? one : many;
}

std::string counted(std::int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + ' ' + std::string(agreeing(count, one, many));
}

}  // namespace brackenfold::app
