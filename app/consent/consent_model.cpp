#include "app/consent/consent_model.hpp"

#include <QTimeZone>

#include "app/services/diagnostics/app_diagnostics.hpp"
#include "platform/bundle/bundle_info.hpp"
#include "platform/bundle/version.hpp"

namespace brackenfold::app::consent {

namespace {

const QString unknown = QStringLiteral("unknown");

QString orUnknown(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : unknown;
}

QDateTime toDateTime(nerit::flow::Instant instant) {
    return QDateTime::fromMSecsSinceEpoch(nerit::flow::to_unix_ms(instant), QTimeZone::utc());
}

}  // namespace

std::string ConsentModel::recordKey() {
    return std::string(platform::bundle::build::appBundleIdentifier) + ".consent.record.v1";
}

ConsentModel& ConsentModel::shared() {
    // Never destroyed: the window and the tray read it for the whole run.
    static ConsentModel* const instance = new ConsentModel({
        .bundle = &platform::bundle::mainBundle(),
        .defaults = &platform::defaults::standardDefaults(),
        .clock = nerit::flow::system_clock(),
        .log = &shared::DiagnosticLog::appLog(),
    });
    return *instance;
}

ConsentModel::ConsentModel(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      documents_(loadConsentDocuments(*services_.bundle)),
      required_(ConsentVersions::of(documents_)),
      appVersion_(orUnknown(services_.bundle->shortVersion())),
      appBuild_(orUnknown(services_.bundle->buildVersion())),
      record_(ConsentGate::decode(services_.defaults->text(recordKey()))),
      prompt_(ConsentGate::prompt(record_, required_)),
      presented_(!satisfied()) {}

ConsentDocument ConsentModel::document(ConsentDocumentKind kind) const {
    const auto found = documents_.find(kind);
    return found == documents_.end() ? ConsentDocument::missing(kind) : found->second;
}

void ConsentModel::accept(bool acknowledgedSystemExtension, bool acceptedAgreements) {
    for (const auto kind : allConsentDocumentKinds)
        if (document(kind).isMissing) return;
    if (!acknowledgedSystemExtension || !acceptedAgreements) return;

    ConsentRecord agreement{required_.terms,
                            required_.privacy,
                            toDateTime(services_.clock->now()),
                            appVersion_,
                            appBuild_,
                            true,
                            true};
    const bool saved =
        services_.defaults->set(recordKey(), ConsentGate::encode(agreement)) == platform::defaults::SaveOutcome::saved;

    record_ = std::move(agreement);
    emit recordChanged();
    prompt_ = ConsentGate::prompt(record_, required_);
    emit promptChanged();
    presented_ = !satisfied();
    emit presentedChanged();

    AppDiagnostics::log(*services_.log, shared::DiagnosticLevel::info, shared::DiagnosticEvent::posture,
                        "terms and privacy policy accepted",
                        {{"terms_version", record_->termsVersion.toStdString()},
                         {"privacy_version", record_->privacyVersion.toStdString()},
                         {"app_version", record_->appVersion.toStdString()},
                         {"build", record_->appBuild.toStdString()}});
    // The agreement holds for this run either way; the user should learn
    // why they are asked again next time.
    if (!saved) {
        AppDiagnostics::log(
            *services_.log, shared::DiagnosticLevel::warn, shared::DiagnosticEvent::posture,
            "the consent record could not be saved; the terms will be asked for again at the next start", {});
    }
}

}  // namespace brackenfold::app::consent
