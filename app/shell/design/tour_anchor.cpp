/*
 * Keeps a process-wide list of named items and lets each target track the bounds of the one it
 * names. Publishing or withdrawing an anchor signals every target, which looks its name up again,
 * rebuilds its watches and measures. Between such lookups, geometry signals lead straight to
 * measuring.
 */
#include "app/shell/design/tour_anchor.hpp"

#include <algorithm>

namespace brackenfold::app::tour {
namespace {

struct Published {
    QString name;
    QPointer<QQuickItem> item;
};

// Every anchor of the app in the order published; tiny (a dozen entries).
class AnchorRegistry final : public QObject {
    Q_OBJECT

public:
    // Never deleted, so anchors and targets destroyed late in shutdown can still reach it.
    static AnchorRegistry& shared() {
        static auto* const instance = new AnchorRegistry;
        return *instance;
    }

    void publish(const QString& name, QQuickItem* item) {
        // Removing the old entry first leaves an item with one name at most and puts it last, as
        // the newest. An empty name therefore just withdraws it.
        withdraw(item);
        if (!name.isEmpty()) published_.push_back({name, item});
        emit changed();
    }

    void withdraw(QQuickItem* item) {
        // Also clears out entries whose item has been destroyed.
        std::erase_if(published_, [item](const Published& entry) { return !entry.item || entry.item == item; });
    }

    void withdrawAndTell(QQuickItem* item) {
        withdraw(item);
        emit changed();
    }

    QQuickItem* find(const QString& name) const {
        // Searched from the back, so the latest live item wins; once it goes, an earlier one of
        // the same name is found again.
        for (auto entry = published_.rbegin(); entry != published_.rend(); ++entry) {
            if (entry->name == name && entry->item) return entry->item;
        }
        return nullptr;
    }

signals:
    void changed();

private:
    std::vector<Published> published_;
};

bool shownOnScreen(const QQuickItem* item) {
    // Visibility here includes the ancestors', so an item inside a hidden parent does not count.
    return item->isVisible() && item->width() > 0 && item->height() > 0 && item->window();
}

}  // namespace

TourAnchorAttached::TourAnchorAttached(QObject* attachee) : QObject(attachee) {}

TourAnchorAttached::~TourAnchorAttached() {
    if (auto* item = qobject_cast<QQuickItem*>(parent())) AnchorRegistry::shared().withdrawAndTell(item);
}

void TourAnchorAttached::setName(const QString& name) {
    if (name_ == name) return;
    name_ = name;
    if (auto* item = qobject_cast<QQuickItem*>(parent())) AnchorRegistry::shared().publish(name_, item);
    emit nameChanged();
}

TourAnchorAttached* TourAnchor::qmlAttachedProperties(QObject* object) { return new TourAnchorAttached(object); }

TourTarget::TourTarget(QObject* parent) : QObject(parent) {
    connect(&AnchorRegistry::shared(), &AnchorRegistry::changed, this, &TourTarget::follow);
}

void TourTarget::setAnchor(const QString& anchor) {
    if (anchor_ == anchor) return;
    anchor_ = anchor;
    emit anchorChanged();
    follow();
}

void TourTarget::setOverlay(QQuickItem* overlay) {
    if (overlay_ == overlay) return;
    overlay_ = overlay;
    emit overlayChanged();
    follow();
}

void TourTarget::follow() {
    // Old connections go first, or moves of a former item would still trigger measuring and the
    // list would grow.
    for (const auto& watch : watches_) disconnect(watch);
    watches_.clear();
    item_ = anchor_.isEmpty() ? nullptr : AnchorRegistry::shared().find(anchor_);
    // Every item whose move would move the target: the item, its ancestors
    // (a scrolled list moves its content item) and the overlay.
    for (QQuickItem* watched : {item_.data(), overlay_.data()}) {
        for (QQuickItem* level = watched; level; level = level->parentItem()) {
            for (auto signal : {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
                                &QQuickItem::heightChanged, &QQuickItem::visibleChanged}) {
                // Ancestors shared by item and overlay are connected twice; the repeated call
                // normally ends at the comparison in measure.
                watches_.push_back(connect(level, signal, this, &TourTarget::measure));
            }
            // A new parent means a different chain of ancestors, so the watches are rebuilt, not
            // just the bounds.
            watches_.push_back(connect(level, &QQuickItem::parentChanged, this, &TourTarget::follow));
        }
    }
    measure();
}

void TourTarget::measure() {
    // Both must be in one window, since the result is in the overlay's coordinates. Without
    // scaling, a 40 × 20 item at (100, 50) under an overlay at (0, 10) gives (100, 40, 40, 20).
    const bool found = item_ && overlay_ && shownOnScreen(item_) && item_->window() == overlay_->window();
    const QRectF rect =
        found ? item_->mapRectToItem(overlay_, QRectF(0, 0, item_->width(), item_->height())) : QRectF();
    // Both values are stored before the one signal they share, so listeners never see a mixed
    // pair.
    if (found == found_ && rect == rect_) return;
    found_ = found;
    rect_ = rect;
    emit rectChanged();
}

}  // namespace brackenfold::app::tour

#include "tour_anchor.moc"
