#include "app/consent/consent_document.hpp"

#include <openssl/evp.h>

#include <QStringDecoder>

#include "app/consent/grapheme_line.hpp"
#include "platform/bundle/bundle_info.hpp"
#include "platform/paths/directory.hpp"

namespace brackenfold::app::consent {

namespace {

constexpr qsizetype metadataLines = 40;
constexpr qsizetype shownDigestDigits = 12;
// Far more than any legal text; a larger file is not one we shipped.
constexpr std::size_t maximumDocumentBytes = 4u * 1024u * 1024u;

const QString missingVersion = QStringLiteral("missing");

bool isOneOf(QChar character, QStringView set) { return set.contains(character); }

// One line made comparable with "Key: value": Markdown decoration around
// and inside it goes, so "> **Version:** 2.1" reads "Version: 2.1".
QString strip(QString line) {
    qsizetype start = 0;
    while (start < line.size() && isOneOf(line[start], u">#-* \t")) ++start;
    qsizetype end = line.size();
    while (end > start && isOneOf(line[end - 1], u"*_ \t\r")) --end;
    line = line.sliced(start, end - start);
    line.remove(u'*');
    line.remove(u'_');
    return trimWhitespace(line);
}

// The value after "key:" when the key is one of `keys`.
std::optional<QString> valueFor(const QString& line, std::initializer_list<QStringView> keys) {
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0) return std::nullopt;
    const QString key = trimWhitespace(QStringView(line).first(colon)).toLower();
    if (std::find(keys.begin(), keys.end(), QStringView(key)) == keys.end()) return std::nullopt;
    QString value = trimWhitespace(QStringView(line).sliced(colon + 1));
    if (value.isEmpty()) return std::nullopt;
    return value;
}

std::optional<QString> decodeUtf8(const std::string& bytes) {
    // The initial byte-order mark, if any, stays part of the text as read;
    // stateless, so a sequence cut short at the end is an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

bool isBlank(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

std::optional<std::string> readResource(const platform::bundle::BundleInfo& bundle, ConsentDocumentKind kind) {
    const auto path = bundle.resource(resourceName(kind).toStdString(), "md", "legal");
    if (!path) return std::nullopt;
    return platform::paths::readInstalledResource(*path, maximumDocumentBytes);
}

}  // namespace

QString rawValue(ConsentDocumentKind kind) {
    return kind == ConsentDocumentKind::terms ? QStringLiteral("terms") : QStringLiteral("privacy");
}

QString resourceName(ConsentDocumentKind kind) {
    return kind == ConsentDocumentKind::terms ? QStringLiteral("TERMS") : QStringLiteral("PRIVACY");
}

QString title(ConsentDocumentKind kind) {
    return kind == ConsentDocumentKind::terms ? QStringLiteral("Beta Terms of Use") : QStringLiteral("Privacy Policy");
}

ConsentDocument::Metadata ConsentDocument::parseMetadata(const QString& text) {
    Metadata found;
    const auto lines = QStringView(text).split(u'\n');
    for (qsizetype i = 0; i < std::min(metadataLines, lines.size()); ++i) {
        const QString line = strip(lines[i].toString());
        if (!found.version) found.version = valueFor(line, {u"version"});
        if (!found.effectiveDate)
            found.effectiveDate = valueFor(line, {u"effective", u"effective date", u"last updated", u"updated"});
        if (found.version && found.effectiveDate) break;
    }
    return found;
}

QString ConsentDocument::contentVersion(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), static_cast<std::size_t>(bytes.size()), digest, &length, EVP_sha256(), nullptr);
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex();
    return QStringLiteral("sha256:") + QString::fromLatin1(hex.first(shownDigestDigits));
}

ConsentDocument ConsentDocument::missing(ConsentDocumentKind kind) {
    const QString name = title(kind);
    const QString text = QStringLiteral("# ") + name + QStringLiteral(" unavailable\n\n") +
                         QStringLiteral("This copy of Brackenfold does not contain the ") + name.toLower() +
                         QStringLiteral(" document it is asking you to accept.\n\n") +
                         QStringLiteral("That is a packaging fault in this build, not something you can fix. Please do "
                                        "not accept terms you cannot read. Quit Brackenfold and report this build as "
                                        "broken.");
    return {kind, text, missingVersion, std::nullopt, true};
}

ConsentDocument ConsentDocument::fromBytes(ConsentDocumentKind kind, const std::optional<std::string>& bytes) {
    if (!bytes) return missing(kind);
    const auto text = decodeUtf8(*bytes);
    if (!text || isBlank(*text)) return missing(kind);
    const Metadata metadata = parseMetadata(*text);
    QString version = metadata.version ? *metadata.version : contentVersion(*text);
    return {kind, *text, std::move(version), metadata.effectiveDate, false};
}

ConsentDocuments loadConsentDocuments(const platform::bundle::BundleInfo& bundle) {
    ConsentDocuments documents;
    for (const auto kind : allConsentDocumentKinds) documents.emplace(kind, ConsentDocument::fromBytes(kind, readResource(bundle, kind)));
    return documents;
}

ConsentVersions ConsentVersions::of(const ConsentDocuments& documents) {
    const auto versionOf = [&](ConsentDocumentKind kind) {
        const auto found = documents.find(kind);
        return found == documents.end() ? missingVersion : found->second.version;
    };
    return {versionOf(ConsentDocumentKind::terms), versionOf(ConsentDocumentKind::privacy)};
}

}  // namespace brackenfold::app::consent
