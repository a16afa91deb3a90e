/*
 * Writes byte counts and ages as short English text. For a byte count the units are tried from
 * small to large, and the first whose rounded figure stays below 1000 is used; std::to_chars then
 * writes the digits, as it never consults a locale. Ages are cut down to whole units, not rounded.
 */
#include "app/settings/diagnostics/size_and_age_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string_view>

namespace brackenfold::app {

namespace {

struct Unit {
    std::string_view name;
    double size;
    int decimals;
};

// Kilobytes whole: a decimal there says nothing a user acts on.
constexpr std::array<Unit, 4> units = {{{"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}}};

std::string fixed(double value, int decimals) {
    char digits[64];
    const auto written =
        std::to_chars(std::begin(digits), std::end(digits), value, std::chars_format::fixed, decimals);
    std::string text(digits, written.ptr);
    // Only a text with a decimal point is trimmed: "1.50" becomes "1.5" and "6.0" becomes "6",
    // while "120" keeps its zero.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

}  // namespace

std::string byteCountText(std::int64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    for (std::size_t i = 0; i < units.size(); ++i) {
        const Unit& unit = units[i];
        const double value = rounded(static_cast<double>(bytes) / unit.size, unit.decimals);
        // Tested after rounding: 999500 bytes are 999.5 KB, which rounds to 1000, so the loop goes
        // on and gives 1 MB. The last unit accepts whatever is left, however large.
        if (value < 1000.0 || i + 1 == units.size()) return fixed(value, unit.decimals) + " " + std::string(unit.name);
    }
    return {};
}

std::string relativeAgeText(std::chrono::milliseconds age) {
    using namespace std::chrono;
    const auto seconds = std::max(duration_cast<std::chrono::seconds>(age).count(), std::int64_t{0});
    if (seconds < 60) return std::to_string(seconds) + " sec. ago";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min. ago";
    if (seconds < 86400) return std::to_string(seconds / 3600) + " hr. ago";
    const auto days = seconds / 86400;
    return std::to_string(days) + (days == 1 ? " day ago" : " days ago");
}

}  // namespace brackenfold::app
