/*
 * Turns instants into date-time stamps with milliseconds and an offset, and reads such stamps
 * back. Writing looks up the offset for the instant, shifts the instant by it, splits the result
 * into calendar and clock fields, and appends that same offset, so the stamp still names the
 * original instant. Reading moves one cursor from left to right, checks the calendar and clock
 * ranges once all text is consumed, and subtracts the offset found in the text. The formatter's
 * own zone plays no part in reading.
 */
#include "shared/stamp_formatter.hpp"

#include <ctime>

namespace brackenfold::shared {
namespace {

using namespace std::chrono;

// The width is a minimum for the digits alone: 7 at width 3 becomes 007, and a minus sign comes on
// top of it.
void appendDigits(std::string& out, long long value, int width) {
    char digits[24];
    int count = 0;
    // Negating in unsigned arithmetic stays defined for the smallest long long, whose magnitude
    // has no signed counterpart.
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    // Digits come out lowest first, so they are emptied in reverse below; the do loop gives zero
    // its one digit.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) out.push_back('-');
    for (int i = count; i < width; ++i) out.push_back('0');
    while (count > 0) out.push_back(digits[--count]);
}

// Reads exactly `width` decimal digits at `position`.
std::optional<int> readDigits(std::string_view text, std::size_t& position, std::size_t width) {
    // The position must not exceed the text size, or this unsigned subtraction would wrap. Callers
    // keep to that because the cursor moves only past characters already checked.
    if (text.size() - position < width) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = text[position + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    position += width;
    return value;
}

// Moves the cursor only on a match, so a failed try leaves the character for another branch.
bool expect(std::string_view text, std::size_t& position, char c) {
    if (position >= text.size() || text[position] != c) return false;
    ++position;
    return true;
}

}  // namespace

// An empty fixed offset makes offsetAt look the zone up for each date, so daylight saving follows
// the date being formatted. POSIX does not require localtime_r to read the zone setting, hence the
// tzset call first.
StampFormatter StampFormatter::localZone() {
    ::tzset();
    return StampFormatter(std::nullopt);
}

StampFormatter StampFormatter::fixedOffset(minutes offset) { return StampFormatter(offset); }

minutes StampFormatter::offsetAt(DiagnosticDate date) const {
    if (fixed_) return *fixed_;
    // Floor rounds down before 1970 too: -1 ms belongs to second -1, where a cast would give 0.
    const std::time_t seconds = static_cast<std::time_t>(floor<std::chrono::seconds>(date).time_since_epoch().count());
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) return minutes(0);
    // Historic offsets can carry seconds; the stamp has room for minutes only.
    return duration_cast<minutes>(std::chrono::seconds(local.tm_gmtoff));
}

std::string StampFormatter::format(DiagnosticDate date) const {
    const minutes offset = offsetAt(date);
    const auto local = date + offset;
    // Floor also keeps the time of day non-negative: with a zero offset, -1 ms is 23:59:59.999 on
    // 1969-12-31.
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss time{local - day};

    std::string out;
    out.reserve(29);
    appendDigits(out, static_cast<int>(ymd.year()), 4);
    out.push_back('-');
    appendDigits(out, static_cast<unsigned>(ymd.month()), 2);
    out.push_back('-');
    appendDigits(out, static_cast<unsigned>(ymd.day()), 2);
    out.push_back('T');
    appendDigits(out, time.hours().count(), 2);
    out.push_back(':');
    appendDigits(out, time.minutes().count(), 2);
    out.push_back(':');
    appendDigits(out, time.seconds().count(), 2);
    out.push_back('.');
    appendDigits(out, time.subseconds().count(), 3);
    if (offset == minutes(0)) {
        out.push_back('Z');
    } else {
        // The sign is written apart from the digits, since the zero hour of -30 minutes could not
        // carry it. For -330 the digits are 5 and 30, giving -05:30.
        const minutes magnitude = offset < minutes(0) ? -offset : offset;
        out.push_back(offset < minutes(0) ? '-' : '+');
        appendDigits(out, magnitude.count() / 60, 2);
        out.push_back(':');
        appendDigits(out, magnitude.count() % 60, 2);
    }
    return out;
}

std::optional<DiagnosticDate> StampFormatter::parse(std::string_view text) const {
    std::size_t at = 0;
    const auto yearValue = readDigits(text, at, 4);
    if (!yearValue || !expect(text, at, '-')) return std::nullopt;
    const auto monthValue = readDigits(text, at, 2);
    if (!monthValue || !expect(text, at, '-')) return std::nullopt;
    const auto dayValue = readDigits(text, at, 2);
    if (!dayValue || !expect(text, at, 'T')) return std::nullopt;
    const auto hourValue = readDigits(text, at, 2);
    if (!hourValue || !expect(text, at, ':')) return std::nullopt;
    const auto minuteValue = readDigits(text, at, 2);
    if (!minuteValue || !expect(text, at, ':')) return std::nullopt;
    const auto secondValue = readDigits(text, at, 2);
    if (!secondValue || !expect(text, at, '.')) return std::nullopt;

    int milliseconds = 0;
    std::size_t fractionDigits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // Stopping at three digits truncates without rounding and keeps a long fraction from
        // overflowing the int.
        if (fractionDigits < 3) milliseconds = milliseconds * 10 + (text[at] - '0');
        ++fractionDigits;
        ++at;
    }
    if (fractionDigits == 0) return std::nullopt;
    // A fraction of .5 has one digit, so 5 is scaled twice to 500.
    for (std::size_t i = fractionDigits; i < 3; ++i) milliseconds *= 10;

    minutes offset{0};
    if (expect(text, at, 'Z')) {
        // zero offset
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const bool negative = text[at++] == '-';
        const auto offsetHours = readDigits(text, at, 2);
        if (!offsetHours || !expect(text, at, ':')) return std::nullopt;
        const auto offsetMinutes = readDigits(text, at, 2);
        if (!offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
        offset = minutes(*offsetHours * 60 + *offsetMinutes);
        if (negative) offset = -offset;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;

    const year_month_day ymd{year(*yearValue), month(static_cast<unsigned>(*monthValue)),
                             day(static_cast<unsigned>(*dayValue))};
    // Two digits can still spell hour 24 or second 60, and ok() also rejects days the month lacks,
    // such as February 30.
    if (!ymd.ok() || *hourValue > 23 || *minuteValue > 59 || *secondValue > 59) return std::nullopt;
    const auto local = sys_days(ymd) + hours(*hourValue) + minutes(*minuteValue) + seconds(*secondValue) +
                       std::chrono::milliseconds(milliseconds);
    // The fields are local to the stamp's offset: 02:56 minus -330 minutes is 08:26 UTC.
    return DiagnosticDate(local - offset);
}

}  // namespace brackenfold::shared
