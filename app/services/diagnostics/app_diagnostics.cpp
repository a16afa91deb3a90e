/*
 * Writes diagnostic messages as one text followed by key=value fields, and supplies the app
 * version and UTC timestamps as text. A log call hands the target a callable that renders the
 * line. Rendering passes each value through escaping and quoting, so that a value stays one word
 * or one quoted group.
 */
#include "app/services/diagnostics/app_diagnostics.hpp"

#include <chrono>
#include <cstdio>

#include "shared/utf8.hpp"

namespace brackenfold::app {
namespace {

// Exactly the characters the log turns into a word break when it folds a
// message onto one line. A value holding one of them unquoted would split
// into words, and a later word could read as a field of its own.
bool foldsToSpace(char32_t c) {
    // The range from 0x2000 stops at 0x200a, so the zero-width space 0x200b does not count as a
    // break.
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

bool needsQuotes(std::string_view value) {
    for (std::size_t i = 0; i < value.size();) {
        const shared::CodePoint point = shared::decodeUtf8At(value, i);
        // Works on decoded characters, not bytes: the pair C2 A0 is a no-break space, but a stray
        // A0 byte is invalid and asks for no quotes.
        if (point.valid && foldsToSpace(point.value)) return true;
        i += point.length;
    }
    return false;
}

std::string escapeLineBreaks(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (const char c : value) {
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else {
            escaped.push_back(c);
        }
    }
    return escaped;
}

// Line breaks are escaped before the test for quotes, so a value whose only break is a newline
// comes out unquoted with a visible \n. Inside quotes, a double quote becomes a single one to keep
// the closing quote unique: a "b" is written as "a 'b'". An empty value leaves nothing after the
// equals sign.
void appendValue(std::string& out, std::string_view raw) {
    std::string value = escapeLineBreaks(raw);
    if (!needsQuotes(value)) {
        out += value;
        return;
    }
    out.push_back('"');
    for (const char c : value) out.push_back(c == '"' ? '\'' : c);
    out.push_back('"');
}

}  // namespace

void AppDiagnostics::log(shared::DiagnosticLevel level, shared::DiagnosticEvent event, std::string message,
                         DiagnosticFields fields) {
    log(shared::DiagnosticLog::appLog(), level, event, std::move(message), std::move(fields));
}

void AppDiagnostics::log(shared::DiagnosticLog& target, shared::DiagnosticLevel level,
                         shared::DiagnosticEvent event, std::string message, DiagnosticFields fields) {
    // The lambda refers to this call's own parameters, so it must not be kept and run after the
    // call returns.
    target.log(level, event, [&] { return render(message, fields); });
}

// Fields follow in the order given. The message and the keys are copied as they are; only values
// are escaped or quoted.
std::string AppDiagnostics::render(std::string_view message, const DiagnosticFields& fields) {
    std::string out(message);
    for (const auto& [key, value] : fields) {
        out.push_back(' ');
        out += key;
        out.push_back('=');
        appendValue(out, value);
    }
    return out;
}

std::string AppDiagnostics::appVersion() { return appVersion(platform::bundle::mainBundle()); }

// Gives text such as 1.2 (34), with a question mark for each part the bundle lacks.
std::string AppDiagnostics::appVersion(const platform::bundle::BundleInfo& bundle) {
    return bundle.shortVersion().value_or("?") + " (" + bundle.buildVersion().value_or("?") + ")";
}

std::string DiagStamp::text(nerit::flow::Instant instant) {
    using namespace std::chrono;
    // Rounds down, not towards zero, so half a second before the epoch gives 23:59:59 of the
    // previous day. The same rounding for the day keeps the time of day from going negative.
    const auto seconds = floor<std::chrono::seconds>(instant);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss time{seconds - day};
    // A four-digit year makes 20 characters plus the terminator, and snprintf cuts off anything
    // longer than the buffer.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buffer;
}

}  // namespace brackenfold::app
