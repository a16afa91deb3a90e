#pragma once

// The two legal documents the user agrees to, and the version each one
// carries: the one its text names, else one derived from its exact bytes, so
// an edit to a document without a version line still asks again.

#include <array>
#include <map>
#include <optional>

#include <QString>

namespace brackenfold::platform::bundle {
class BundleInfo;
}

namespace brackenfold::app::consent {

enum class ConsentDocumentKind { terms, privacy };

// Every pass over the documents runs in this order.
inline constexpr std::array<ConsentDocumentKind, 2> allConsentDocumentKinds = {ConsentDocumentKind::terms,
                                                                               ConsentDocumentKind::privacy};

QString rawValue(ConsentDocumentKind kind);
// The file's name in the resources' "legal" folder, without ".md".
QString resourceName(ConsentDocumentKind kind);
QString title(ConsentDocumentKind kind);

struct ConsentDocument {
    struct Metadata {
        std::optional<QString> version;
        std::optional<QString> effectiveDate;
        friend bool operator==(const Metadata&, const Metadata&) = default;
    };

    ConsentDocumentKind kind = ConsentDocumentKind::terms;
    // The file's text exactly as read, or the explanation of a missing one.
    QString markdown;
    QString version;
    // Free text as written; never read as a date.
    std::optional<QString> effectiveDate;
    bool isMissing = false;

    friend bool operator==(const ConsentDocument&, const ConsentDocument&) = default;

    // Version and effective date from the first 40 lines.
    static Metadata parseMetadata(const QString& text);
    // "sha256:" and the first 12 hex digits of the digest of the text's bytes.
    static QString contentVersion(const QString& text);
    // What stands in for a document that cannot be read; its version never
    // equals one that was agreed to.
    static ConsentDocument missing(ConsentDocumentKind kind);
    // The document of `kind` from a file's bytes, or the placeholder when the
    // bytes are absent, not UTF-8 or only white space.
    static ConsentDocument fromBytes(ConsentDocumentKind kind, const std::optional<std::string>& bytes);
};

using ConsentDocuments = std::map<ConsentDocumentKind, ConsentDocument>;

// Both documents from the bundle's "legal" folder; always holds both kinds.
ConsentDocuments loadConsentDocuments(const platform::bundle::BundleInfo& bundle);

struct ConsentVersions {
    QString terms;
    QString privacy;

    friend bool operator==(const ConsentVersions&, const ConsentVersions&) = default;

    static ConsentVersions of(const ConsentDocuments& documents);
};

}  // namespace brackenfold::app::consent
