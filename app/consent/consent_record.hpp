#pragma once

// What the user agreed to, when, and with which build, and the rule that
// decides at every launch whether to ask again.

#include <optional>
#include <string>

#include <QDateTime>
#include <QString>

#include "app/consent/consent_document.hpp"

namespace brackenfold::app::consent {

struct ConsentRecord {
    QString termsVersion;
    QString privacyVersion;
    // Kept to whole seconds in UTC.
    QDateTime acceptedAt;
    QString appVersion;
    QString appBuild;
    bool acknowledgedSystemExtension = false;
    bool acceptedAgreements = false;

    friend bool operator==(const ConsentRecord&, const ConsentRecord&) = default;
};

struct ConsentPrompt {
    enum class Case { firstRun, documentsChanged, satisfied };

    Case kind = Case::firstRun;
    // documentsChanged only: which documents' versions differ.
    bool terms = false;
    bool privacy = false;

    static ConsentPrompt firstRun() { return {}; }
    static ConsentPrompt satisfied() { return {Case::satisfied, false, false}; }
    static ConsentPrompt documentsChanged(bool terms, bool privacy) { return {Case::documentsChanged, terms, privacy}; }

    friend bool operator==(const ConsentPrompt&, const ConsentPrompt&) = default;
};

class ConsentGate {
public:
    ConsentGate() = delete;

    static ConsentPrompt prompt(const std::optional<ConsentRecord>& record, const ConsentVersions& required);
    // The record in stored bytes; absent for anything but a complete,
    // well-typed record.
    static std::optional<ConsentRecord> decode(const std::optional<std::string>& bytes);
    // Compact JSON with the keys sorted.
    static std::string encode(const ConsentRecord& record);
};

}  // namespace brackenfold::app::consent
