#pragma once

// The consent screen's texts that depend on the model: why it is asking, and
// how a document's version reads.

#include <optional>

#include <QString>
#include <QStringView>

#include "app/consent/consent_document.hpp"
#include "app/consent/consent_record.hpp"

namespace brackenfold::app::consent {

// Empty once the prompt is satisfied: the screen then says nothing.
QString reasonLine(const ConsentPrompt& prompt);

// "Version 2 · 1 March 2025", or "Not included in this build".
QString versionLine(const ConsentDocument& document);

// The kind whose rawValue() is `raw`, as QML names it.
std::optional<ConsentDocumentKind> consentDocumentKind(QStringView raw);

}  // namespace brackenfold::app::consent
