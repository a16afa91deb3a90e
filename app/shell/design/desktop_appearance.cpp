/*
 * Works out whether the desktop is light or dark and signals when the answer flips. After the
 * start, three things lead to update: the portal's reply to the first read, its later change
 * signals and palette changes of the application. The first two store the portal's number in
 * portal_ beforehand; update combines it with the present window lightness and emits only on a
 * difference. Until a portal value arrives, the palette decides.
 */
#include "app/shell/design/desktop_appearance.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace brackenfold::app {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// Read answers the value wrapped once more in a variant on older portals.
std::optional<std::uint32_t> unwrapColorScheme(QVariant value) {
    // Peels wrappers until the bare value is left, so one layer and two both work.
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // A value that does not convert to a number counts as no statement, which leaves the decision
    // to the palette.
    if (!ok) return std::nullopt;
    return scheme;
}

}  // namespace

std::optional<Appearance> appearanceFromPortal(std::uint32_t colorScheme) {
    switch (colorScheme) {
    case 1: return Appearance::dark;
    case 2: return Appearance::light;
    default: return std::nullopt;
    }
}

Appearance appearanceFromWindowLightness(int lightness) {
    return lightness < 128 ? Appearance::dark : Appearance::light;
}

Appearance desktopAppearance(std::optional<std::uint32_t> portalColorScheme, int windowLightness) {
    if (portalColorScheme) {
        if (const auto stated = appearanceFromPortal(*portalColorScheme)) return *stated;
    }
    return appearanceFromWindowLightness(windowLightness);
}

DesktopAppearance::DesktopAppearance(QObject* parent) : QObject(parent) {
    if (qApp != nullptr) qApp->installEventFilter(this);
    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Subscribed before the first read is sent, so a change made in between is not missed.
        bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
        askPortal();
    }
    // Settles the answer from the palette at once, so current() is usable right after
    // construction; the reply is handled later, from the event loop.
    update();
}

void DesktopAppearance::askPortal() {
    auto message = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    message << appearanceNamespace << colorSchemeKey;
    // Asynchronous: a desktop without a portal must not hold up the first window.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QVariant> reply = *call;
        // An error, including no answer within 2000 ms, leaves portal_ as it was.
        if (!reply.isError()) {
            portal_ = unwrapColorScheme(reply.value());
            update();
        }
        call->deleteLater();
    });
}

void DesktopAppearance::onPortalSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
    // The signal is sent for other settings too, so both namespace and key must match.
    if (nameSpace != appearanceNamespace || key != colorSchemeKey) return;
    portal_ = unwrapColorScheme(value.variant());
    update();
}

bool DesktopAppearance::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object also sees events meant for other objects, hence the check
    // of the receiver.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) update();
    return QObject::eventFilter(watched, event);
}

void DesktopAppearance::update() {
    const int lightness = QGuiApplication::palette().color(QPalette::Window).lightness();
    const Appearance next = desktopAppearance(portal_, lightness);
    if (next == current_) return;
    current_ = next;
    emit changed();
}

}  // namespace brackenfold::app
