#pragma once

// The consent gate's one long-lived object. Nothing is installed or
// monitored until the prompt is satisfied: the window covers itself while
// `presented`, and the filter and site-blocking controllers are handed
// `satisfied` as their consent-granted flag.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>

#include "app/consent/consent_document.hpp"
#include "app/consent/consent_record.hpp"
#include "core/flow/clock.hpp"
#include "platform/defaults/user_defaults.hpp"
#include "shared/diagnostic_log.hpp"

namespace brackenfold::platform::bundle {
class BundleInfo;
}

namespace brackenfold::app::consent {

class ConsentModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool presented READ isPresented NOTIFY presentedChanged)
    Q_PROPERTY(bool satisfied READ satisfied NOTIFY promptChanged)
    Q_PROPERTY(bool firstRun READ firstRun NOTIFY promptChanged)
    Q_PROPERTY(bool termsChanged READ termsChanged NOTIFY promptChanged)
    Q_PROPERTY(bool privacyChanged READ privacyChanged NOTIFY promptChanged)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString appBuild READ appBuild CONSTANT)
    Q_PROPERTY(QString reasonLine READ reasonLine NOTIFY promptChanged)
    Q_PROPERTY(bool documentsPresent READ documentsPresent CONSTANT)

public:
    struct Services {
        const platform::bundle::BundleInfo* bundle = nullptr;
        platform::defaults::UserDefaults* defaults = nullptr;
        std::shared_ptr<const nerit::flow::Clock> clock;
        shared::DiagnosticLog* log = nullptr;
    };

    // The app's own identifier, whatever bundle the model reads.
    static std::string recordKey();

    // Over the app's bundle, the user's defaults and the app's log.
    static ConsentModel& shared();

    // Reads the documents and the stored record; logs and writes nothing.
    explicit ConsentModel(Services services, QObject* parent = nullptr);

    bool isPresented() const { return presented_; }
    const ConsentPrompt& prompt() const { return prompt_; }
    bool satisfied() const { return prompt_ == ConsentPrompt::satisfied(); }
    bool firstRun() const { return prompt_.kind == ConsentPrompt::Case::firstRun; }
    bool termsChanged() const { return prompt_.terms; }
    bool privacyChanged() const { return prompt_.privacy; }
    const std::optional<ConsentRecord>& record() const { return record_; }
    const ConsentDocuments& documents() const { return documents_; }
    const ConsentVersions& required() const { return required_; }
    // "unknown" when the bundle does not say.
    QString appVersion() const { return appVersion_; }
    QString appBuild() const { return appBuild_; }

    ConsentDocument document(ConsentDocumentKind kind) const;

    // What the consent screen reads, naming documents by their raw value; an
    // unknown name reads as a missing document without a title.
    QString reasonLine() const;
    // Both documents could be read, so the agreement can be given.
    bool documentsPresent() const;
    Q_INVOKABLE QString documentTitle(const QString& kind) const;
    Q_INVOKABLE QString versionLine(const QString& kind) const;
    Q_INVOKABLE bool documentMissing(const QString& kind) const;
    Q_INVOKABLE QString documentMarkdown(const QString& kind) const;

    // Stores a new agreement when both acknowledgements are given and both
    // documents could be read; does nothing otherwise.
    Q_INVOKABLE void accept(bool acknowledgedSystemExtension, bool acceptedAgreements);

signals:
    void recordChanged();
    void promptChanged();
    void presentedChanged();

private:
    std::optional<ConsentDocument> documentNamed(const QString& kind) const;

    Services services_;
    ConsentDocuments documents_;
    ConsentVersions required_;
    QString appVersion_;
    QString appBuild_;
    std::optional<ConsentRecord> record_;
    ConsentPrompt prompt_;
    bool presented_ = true;
};

}  // namespace brackenfold::app::consent
