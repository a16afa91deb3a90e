/*
 * Decides from a stored consent record whether the user has to be asked again, and converts that
 * record to and from JSON bytes. decode turns bytes into a record or nothing, prompt weighs that
 * optional result against the required versions, and encode writes a record back. Both directions
 * share the key constants, so renaming a key makes records already stored unreadable, and prompt
 * then treats their users as new. The caller carries the bytes; no record is kept between calls.
 */
#include "app/consent/consent_record.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

namespace brackenfold::app::consent {

namespace {

const QString termsVersionKey = QStringLiteral("termsVersion");
const QString privacyVersionKey = QStringLiteral("privacyVersion");
const QString acceptedAtKey = QStringLiteral("acceptedAt");
const QString appVersionKey = QStringLiteral("appVersion");
const QString appBuildKey = QStringLiteral("appBuild");
const QString acknowledgedKey = QStringLiteral("acknowledgedSystemExtension");
const QString acceptedKey = QStringLiteral("acceptedAgreements");

// The shift to UTC has to come first, because the Z is added as plain text and would otherwise
// mislabel a local time. Milliseconds are cut off, not rounded: 09:30:00.750 becomes 09:30:00Z.
QString internetDateTime(const QDateTime& moment) {
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

// An internet date-time with whole seconds: a UTC "Z" or a numeric offset.
std::optional<QDateTime> parseInternetDateTime(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:(Z)|([+-])(\\d{2}):(\\d{2}))$"));
    const auto match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    // The pattern checks only digit counts, so 2025-02-30 or an hour of 25 gets this far and is
    // refused here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offsetSeconds = 0;
    if (match.captured(7).isEmpty()) {
        if (number(9) > 23 || number(10) > 59) return std::nullopt;
        offsetSeconds = (number(9) * 60 + number(10)) * 60 * (match.captured(8) == u"-" ? -1 : 1);
    }
    // The clock time is read at its own offset and then moved to UTC: 09:30:00+02:00 gives 7200
    // seconds and becomes 07:30:00 UTC.
    return QDateTime(date, time, QTimeZone(offsetSeconds)).toUTC();
}

std::optional<QString> textAt(const QJsonObject& object, const QString& key) {
    const auto value = object.value(key);
    // toString on a number or null gives an empty string that would pass for a real value, so the
    // type is tested first. A missing key fails the same test.
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

std::optional<bool> flagAt(const QJsonObject& object, const QString& key) {
    const auto value = object.value(key);
    if (!value.isBool()) return std::nullopt;
    return value.toBool();
}

}  // namespace

ConsentPrompt ConsentGate::prompt(const std::optional<ConsentRecord>& record, const ConsentVersions& required) {
    // An unset flag outranks the versions: the user gets the first-run prompt even when both
    // versions match.
    if (!record || !record->acknowledgedSystemExtension || !record->acceptedAgreements) return ConsentPrompt::firstRun();
    // Versions are compared as exact text with no ordering, so 2.0 against 2.00 counts as changed,
    // and so does a lower required version.
    const bool termsChanged = record->termsVersion != required.terms;
    const bool privacyChanged = record->privacyVersion != required.privacy;
    if (!termsChanged && !privacyChanged) return ConsentPrompt::satisfied();
    return ConsentPrompt::documentsChanged(termsChanged, privacyChanged);
}

std::optional<ConsentRecord> ConsentGate::decode(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    QJsonParseError error;
    const auto document =
        QJsonDocument::fromJson(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())), &error);
    // An array also parses without error, hence the separate object test.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();

    const auto termsVersion = textAt(object, termsVersionKey);
    const auto privacyVersion = textAt(object, privacyVersionKey);
    const auto acceptedAtText = textAt(object, acceptedAtKey);
    const auto appVersion = textAt(object, appVersionKey);
    const auto appBuild = textAt(object, appBuildKey);
    const auto acknowledged = flagAt(object, acknowledgedKey);
    const auto accepted = flagAt(object, acceptedKey);
    if (!termsVersion || !privacyVersion || !acceptedAtText || !appVersion || !appBuild || !acknowledged || !accepted)
        return std::nullopt;
    const auto acceptedAt = parseInternetDateTime(*acceptedAtText);
    if (!acceptedAt) return std::nullopt;
    return ConsentRecord{*termsVersion, *privacyVersion, *acceptedAt, *appVersion, *appBuild, *acknowledged, *accepted};
}

std::string ConsentGate::encode(const ConsentRecord& record) {
    // The object keeps its keys sorted, which is the order the stored form
    // asks for.
    const QJsonObject object{
        {termsVersionKey, record.termsVersion},
        {privacyVersionKey, record.privacyVersion},
        {acceptedAtKey, internetDateTime(record.acceptedAt)},
        {appVersionKey, record.appVersion},
        {appBuildKey, record.appBuild},
        {acknowledgedKey, record.acknowledgedSystemExtension},
        {acceptedKey, record.acceptedAgreements},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace brackenfold::app::consent
