#include "app/shell/design/single_line.hpp"

#include "app/shell/design/tooltip_text.hpp"

namespace brackenfold::app {

QString SingleLineObject::tooltip(const QString& text, const QVariant& help) {
    const QByteArray wording = text.toUtf8();
    const std::string_view textView(wording.constData(), static_cast<std::size_t>(wording.size()));
    // QML hands an absent help over as an invalid (undefined) or null value.
    if (!help.isValid() || help.isNull()) return QString::fromStdString(composeTooltip(textView, std::nullopt));
    const QByteArray explanation = help.toString().toUtf8();
    return QString::fromStdString(
        composeTooltip(textView, std::string_view(explanation.constData(), static_cast<std::size_t>(explanation.size()))));
}

}  // namespace brackenfold::app
