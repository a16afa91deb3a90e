/*
 * Adapts the settings sentences to QML: Qt arguments become standard types, the settings functions
 * choose the line, and the answer goes back as a QString or a map.
 */
#include "app/settings/settings_rules.hpp"

#include "app/settings/settings_logic.hpp"

namespace brackenfold::app::settings {
namespace {

// An empty string becomes nullopt, so the rules see no error instead of an error without text.
std::optional<std::string> errorText(const QString& lastError) {
    if (lastError.isEmpty()) return std::nullopt;
    return lastError.toStdString();
}

// Both keys are present even without a line; text is then empty and approval false.
QVariantMap forQml(const std::optional<StatusLine>& line) {
    return {
        {QStringLiteral("text"), line ? QString::fromStdString(line->text) : QString()},
        {QStringLiteral("approval"), line && line->tone == StatusLine::Tone::approval},
    };
}

}  // namespace

QVariantMap SettingsRules::siteBlockingStatus(bool needsApproval, const QString& lastError) {
    // The settings:: prefix is needed, since the member of the same name would hide the free
    // function.
    return forQml(settings::siteBlockingStatus(needsApproval, errorText(lastError)));
}

QVariantMap SettingsRules::namingStatus(bool needsApproval, const QString& lastError) {
    return forQml(settings::namingStatus(needsApproval, errorText(lastError)));
}

QString SettingsRules::historyRowDetail(bool filterRunning) {
    return QString::fromStdString(settings::historyRowDetail(filterRunning));
}

}  // namespace brackenfold::app::settings
