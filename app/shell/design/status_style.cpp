/*
 * Offers a state's look to QML by asking the look table on every read and resolving its colours
 * through the shared theme object. Nothing but the state is stored, so a change of state or
 * appearance only has to emit the signal that makes bindings read again.
 */
#include "app/shell/design/status_style.hpp"

#include "app/shell/design/status_look.hpp"
#include "app/shell/design/theme_object.hpp"

namespace brackenfold::app {

namespace {

QString text(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }

}  // namespace

StatusStyle::StatusStyle(QObject* parent) : QObject(parent) {
    connect(&ThemeObject::instance(), &ThemeObject::appearanceChanged, this, &StatusStyle::lookChanged);
}

void StatusStyle::setStatus(int status) {
    // This takes closed as the highest value; a state added after it would be ignored until the
    // bound moves.
    if (status < 0 || status > static_cast<int>(FlowStatus::closed)) return;
    const auto next = static_cast<FlowStatus>(status);
    if (next == status_) return;
    status_ = next;
    emit lookChanged();
}

QColor StatusStyle::tint() const { return ThemeObject::instance().resolved(statusLook(status_).tint); }
QColor StatusStyle::dim() const { return ThemeObject::instance().resolved(statusLook(status_).dim); }
QString StatusStyle::symbol() const { return text(statusLook(status_).symbol); }
QString StatusStyle::accessibilityLabel() const { return text(statusLook(status_).accessibilityLabel); }

}  // namespace brackenfold::app
