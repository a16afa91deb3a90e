/*
 * Ties each area's drawing function to the name used to pick it. The harness walks the table once
 * per look, calls the function of each chosen row with the renderer, the look and an owner for its
 * fixtures, and collects the failure lines it returns. A new area needs both a declaration and a
 * row here, since the harness reaches the functions only through the table.
 */
#pragma once

// Every area of the app that the harness renders, one function each.

#include "app/shell/screens/screen_renderer.hpp"

namespace brackenfold::app::screens {

QStringList renderWindowShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderTrayShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderMonitorShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderConsentShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderInspectorShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderAlertsShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderHistoryShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderRecordsShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderMapShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderDiagnosticsShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderSettingsShots(Renderer& renderer, const QString& look, QObject* owner);

struct NamedArea {
    // Compared exactly, case included, with the AREA argument of --sweep. It must not be empty,
    // because an empty name there selects all areas.
    const char* name;
    ShotArea render;
};

// In the order their files are written.
inline constexpr NamedArea shotAreas[] = {
    {"window", renderWindowShots},   {"tray", renderTrayShots},       {"monitor", renderMonitorShots},
    {"consent", renderConsentShots}, {"inspector", renderInspectorShots},
    {"alerts", renderAlertsShots},   {"history", renderHistoryShots},
    {"records", renderRecordsShots}, {"map", renderMapShots},
    {"diagnostics", renderDiagnosticsShots}, {"settings", renderSettingsShots},
};

}  // namespace brackenfold::app::screens
