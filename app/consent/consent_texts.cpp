/*
 * Builds the consent screen's sentences from a prompt or a document, and maps a raw name back to a
 * document kind. The functions depend only on their arguments and the list of kinds.
 */
#include "app/consent/consent_texts.hpp"

namespace brackenfold::app::consent {

QString reasonLine(const ConsentPrompt& prompt) {
    switch (prompt.kind) {
    case ConsentPrompt::Case::satisfied:
        return {};
    case ConsentPrompt::Case::firstRun:
        return QStringLiteral("Brackenfold needs your agreement before it does anything on this computer. "
                              "Please read this — it is short, and it is accurate.");
    case ConsentPrompt::Case::documentsChanged:
        break;
    }
    // Relies on at least one flag being set, as ConsentGate::prompt ensures: when terms is false,
    // the Privacy Policy is named without looking at privacy. With both set, the verb turns
    // plural.
    const QString subject = !prompt.terms  ? QStringLiteral("The Privacy Policy has")
                            : prompt.privacy ? QStringLiteral("The Beta Terms of Use and the Privacy Policy have")
                                             : QStringLiteral("The Beta Terms of Use has");
    return subject + QStringLiteral(" changed since you last agreed. Brackenfold asks again rather than assuming you "
                                    "still agree.");
}

QString versionLine(const ConsentDocument& document) {
    if (document.isMissing) return QStringLiteral("Not included in this build");
    QString line = QStringLiteral("Version ") + document.version;
    if (document.effectiveDate) line += QStringLiteral(" · ") + *document.effectiveDate;
    return line;
}

std::optional<ConsentDocumentKind> consentDocumentKind(QStringView raw) {
    // The match is exact, so "Privacy" with a capital finds no kind.
    for (const auto kind : allConsentDocumentKinds)
        if (raw == rawValue(kind)) return kind;
    return std::nullopt;
}

}  // namespace brackenfold::app::consent
