#pragma once

// The one door through which the app's services write the app's diagnostics
// log: a short human message followed by key=value fields, rendered so that
// every call stays one line and no value can pass for another field.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/flow/clock.hpp"
#include "platform/bundle/bundle_info.hpp"
#include "shared/diagnostic_log.hpp"
#include "shared/diagnostic_vocabulary.hpp"

namespace brackenfold::app {

// Key and value, rendered in the order given; a key may repeat.
using DiagnosticField = std::pair<std::string, std::string>;
using DiagnosticFields = std::vector<DiagnosticField>;

class AppDiagnostics {
public:
    AppDiagnostics() = delete;

    // Writes to the app's own log (DiagnosticLog::appLog()). The text is
    // rendered only when the log keeps lines of this level.
    static void log(shared::DiagnosticLevel level, shared::DiagnosticEvent event, std::string message,
                    DiagnosticFields fields);
    // The same into a log of the caller's choosing; services take their log
    // from whoever built them, so tests read what they wrote.
    static void log(shared::DiagnosticLog& target, shared::DiagnosticLevel level, shared::DiagnosticEvent event,
                    std::string message, DiagnosticFields fields);

    // The message unchanged, then " key=value" per field. Line breaks in a
    // value become \n and \r; a value holding any character the log folds
    // into a space is wrapped in double quotes, its own double quotes turned
    // into apostrophes.
    static std::string render(std::string_view message, const DiagnosticFields& fields);

    // "<short version> (<build number>)", "?" for a part that is unknown.
    static std::string appVersion();
    static std::string appVersion(const platform::bundle::BundleInfo& bundle);
};

// Timestamps inside field values: UTC, whole seconds, a literal Z, whatever
// the user's locale and zone, as in 2025-03-14T08:26:53Z.
class DiagStamp {
public:
    DiagStamp() = delete;

    static std::string text(nerit::flow::Instant instant);
};

}  // namespace brackenfold::app
