// What the consent screen reads of the model.

#include "app/consent/consent_model.hpp"
#include "app/consent/consent_texts.hpp"

namespace brackenfold::app::consent {

QString ConsentModel::reasonLine() const { return consent::reasonLine(prompt_); }

bool ConsentModel::documentsPresent() const {
    for (const auto kind : allConsentDocumentKinds)
        if (document(kind).isMissing) return false;
    return true;
}

std::optional<ConsentDocument> ConsentModel::documentNamed(const QString& kind) const {
    const auto known = consentDocumentKind(kind);
    if (!known) return std::nullopt;
    return document(*known);
}

QString ConsentModel::documentTitle(const QString& kind) const {
    const auto known = consentDocumentKind(kind);
    return known ? title(*known) : QString();
}

QString ConsentModel::versionLine(const QString& kind) const {
    const auto found = documentNamed(kind);
    return found ? consent::versionLine(*found) : QStringLiteral("Not included in this build");
}

bool ConsentModel::documentMissing(const QString& kind) const {
    const auto found = documentNamed(kind);
    return !found || found->isMissing;
}

QString ConsentModel::documentMarkdown(const QString& kind) const {
    const auto found = documentNamed(kind);
    return found ? found->markdown : QString();
}

}  // namespace brackenfold::app::consent
