/*
 * Wires the diagnostics view model to the running system's own services; the log, the defaults and
 * the usage statistics are handed over by address, so they have to stay alive for as long as the
 * model uses them, while purging goes in as a callable.
 */
#include "app/services/qt/qt_dispatcher.hpp"
#include "app/settings/diagnostics/diagnostics_view_model.hpp"

namespace brackenfold::app {

DiagnosticsViewModel* makeSystemDiagnosticsViewModel(QObject* parent) {
    return new DiagnosticsViewModel({.location = platform::paths::SharedLocation::system(),
                                     .dispatcher = qtDispatcher(),
                                     .clock = nerit::flow::system_clock(),
                                     .log = &shared::DiagnosticLog::appLog(),
                                     .defaults = &platform::defaults::standardDefaults(),
                                     .usage = &UsageStats::shared(),
                                     .desktop = systemDiagnosticsDesktop(),
                                     .purge = [] { return shared::DiagnosticLog::purge(); }},
                                    parent);
}

}  // namespace brackenfold::app
