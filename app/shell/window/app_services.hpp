#pragma once

// The one object through which the app's services reach its top-level QML:
// the main window and the tray popup are handed this and nothing else.
//
// Who owns what: the long-lived services (the consent model, the appearance
// controller, the update model, the rule store, the review state, the tour
// and each screen's model) belong to the app and outlive this object, which
// only refers to them. It owns
// the QML bridges it makes over them (the rule summary, the review summary,
// the tray panel's model) and each main window's firewall bridge, whose
// controller goes when that window is gone.

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <functional>
#include <memory>

#include "app/consent/consent_model.hpp"
#include "app/services/firewall/firewall_controller.hpp"
#include "app/services/review/feed_subscription.hpp"
#include "app/shell/design/appearance_controller.hpp"
#include "app/shell/tour/tour_model.hpp"
#include "app/shell/window/firewall_bridge.hpp"
#include "app/shell/window/review_summary.hpp"
#include "app/shell/window/rule_summary.hpp"
#include "app/shell/window/tray_panel_model.hpp"
#include "app/shell/window/updater.hpp"

namespace brackenfold::app {

// The consent model as QML names it; the model itself knows nothing of QML.
struct ConsentModelForeign {
    Q_GADGET
    QML_FOREIGN(brackenfold::app::consent::ConsentModel)
    QML_NAMED_ELEMENT(ConsentModel)
    QML_UNCREATABLE("The app provides the consent model")
};

class AppServices final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app provides its services")
    Q_PROPERTY(brackenfold::app::consent::ConsentModel* consent READ consent CONSTANT)
    Q_PROPERTY(brackenfold::app::AppearanceController* appearance READ appearance CONSTANT)
    Q_PROPERTY(brackenfold::app::UpdaterModel* updater READ updater CONSTANT)
    Q_PROPERTY(brackenfold::app::RuleSummary* rules READ rules CONSTANT)
    Q_PROPERTY(brackenfold::app::ReviewSummary* review READ review CONSTANT)
    // Null until the tray is shown.
    Q_PROPERTY(brackenfold::app::TrayPanelModel* tray READ tray NOTIFY trayChanged)
    // The open main window's filter controller; null while no window is open.
    Q_PROPERTY(brackenfold::app::FirewallBridge* firewall READ firewall NOTIFY firewallChanged)
    Q_PROPERTY(brackenfold::app::tour::SpotlightTourModel* tour READ tour CONSTANT)
    // Each screen's model. Their modules build on this one, so they are
    // handed over as plain objects; each screen knows its own model's type.
    Q_PROPERTY(QObject* monitor READ monitor CONSTANT)
    // The rule store itself, for a screen that makes its own model over it
    // each time it is shown.
    Q_PROPERTY(QObject* ruleStore READ ruleStore CONSTANT)
    Q_PROPERTY(QObject* map READ map CONSTANT)
    Q_PROPERTY(QObject* reportCard READ reportCard CONSTANT)
    Q_PROPERTY(QObject* alerts READ alerts CONSTANT)
    Q_PROPERTY(QObject* history READ history CONSTANT)
    Q_PROPERTY(QObject* settings READ settings CONSTANT)
    Q_PROPERTY(QObject* diagnostics READ diagnostics CONSTANT)

public:
    struct ScreenModels {
        QObject* monitor = nullptr;
        QObject* map = nullptr;
        QObject* reportCard = nullptr;
        QObject* alerts = nullptr;
        QObject* history = nullptr;
        QObject* settings = nullptr;
        QObject* diagnostics = nullptr;
    };

    struct Services {
        consent::ConsentModel* consent = nullptr;
        AppearanceController* appearance = nullptr;
        UpdaterModel* updater = nullptr;
        RuleStore* rules = nullptr;
        SilentMode* review = nullptr;
        tour::SpotlightTourModel* tour = nullptr;
        // The live feed and clock of the tray panel.
        FeedSubscription subscribeToFeed;
        TrayPanelModel::Clock now;
        // Each main window has a filter controller of its own.
        std::function<std::shared_ptr<FirewallController>()> newFirewallController;
        ScreenModels screens;
    };

    explicit AppServices(Services services, QObject* parent = nullptr);

    consent::ConsentModel* consent() const { return services_.consent; }
    AppearanceController* appearance() const { return services_.appearance; }
    UpdaterModel* updater() const { return services_.updater; }
    RuleSummary* rules() const { return rules_; }
    ReviewSummary* review() const { return review_; }
    TrayPanelModel* tray() const { return tray_; }
    FirewallBridge* firewall() const { return firewall_; }
    tour::SpotlightTourModel* tour() const { return services_.tour; }
    QObject* monitor() const { return services_.screens.monitor; }
    QObject* map() const { return services_.screens.map; }
    QObject* reportCard() const { return services_.screens.reportCard; }
    QObject* ruleStore() const { return services_.rules; }
    QObject* alerts() const { return services_.screens.alerts; }
    QObject* history() const { return services_.screens.history; }
    QObject* settings() const { return services_.screens.settings; }
    QObject* diagnostics() const { return services_.screens.diagnostics; }

    // A new controller for a main window about to open; it is `firewall`
    // from now on.
    FirewallBridge* openWindowFirewall();
    // The window that was given `bridge` is gone: the bridge goes too, and
    // `firewall` turns null unless another window has opened since.
    void releaseWindowFirewall(FirewallBridge* bridge);
    // The tray panel's model starts reading the live feed; once.
    void startTray();

    // Asked by the tray panels; the app opens or raises its main window.
    Q_INVOKABLE void openMainWindow() { emit mainWindowRequested(); }

signals:
    void trayChanged();
    void firewallChanged();
    void mainWindowRequested();

private:
    Services services_;
    RuleSummary* rules_;
    ReviewSummary* review_;
    TrayPanelModel* tray_ = nullptr;
    QPointer<FirewallBridge> firewall_;
};

}  // namespace brackenfold::app
