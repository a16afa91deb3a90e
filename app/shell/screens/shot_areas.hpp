#pragma once

// Every area of the app that the harness renders, one function each.

#include "app/shell/screens/screen_renderer.hpp"

namespace brackenfold::app::screens {

QStringList renderWindowShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderMonitorShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderConsentShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderInspectorShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderAlertsShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderHistoryShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderRecordsShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderMapShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderDiagnosticsShots(Renderer& renderer, const QString& look, QObject* owner);
QStringList renderSettingsShots(Renderer& renderer, const QString& look, QObject* owner);

// In the order their files are written.
inline constexpr ShotArea shotAreas[] = {
    renderWindowShots,
    renderMonitorShots,
    renderConsentShots,
    renderInspectorShots,
    renderAlertsShots,
    renderHistoryShots,
    renderRecordsShots,
    renderMapShots,
    renderDiagnosticsShots,
    renderSettingsShots,
};

}  // namespace brackenfold::app::screens
