#include "app/shell/design/under_modal_layers.hpp"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QtQml/qqml.h>

namespace brackenfold::app {

namespace {

// The pane assistive technologies see: the accessible items of its subtree
// as its children, found as Qt Quick finds them (the nearest accessible
// descendants), or none while it is hidden.
class UnderModalLayersAccessible final : public QAccessibleObject {
public:
    explicit UnderModalLayersAccessible(UnderModalLayers* item) : QAccessibleObject(item) {}

    QWindow* window() const override { return item()->window(); }

    QAccessibleInterface* parent() const override {
        QQuickWindow* shownIn = item()->window();
        for (QQuickItem* up = item()->parentItem(); up; up = up->parentItem()) {
            if (shownIn && up == shownIn->contentItem()) return QAccessible::queryAccessibleInterface(shownIn);
            if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(up)) return found;
        }
        return nullptr;
    }

    int childCount() const override { return static_cast<int>(children().size()); }

    QAccessibleInterface* child(int index) const override {
        const QList<QQuickItem*> found = children();
        return index >= 0 && index < found.size() ? QAccessible::queryAccessibleInterface(found[index]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        return static_cast<int>(children().indexOf(qobject_cast<QQuickItem*>(child->object())));
    }

    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Pane; }

    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = item()->hiddenFromAssistance() || !item()->isVisible();
        return state;
    }

    QRect rect() const override {
        const QQuickWindow* shownIn = item()->window();
        if (!shownIn) return {};
        const QRect scene = item()->mapRectToScene(item()->boundingRect()).toAlignedRect();
        return {shownIn->mapToGlobal(scene.topLeft()), scene.size()};
    }

private:
    UnderModalLayers* item() const { return static_cast<UnderModalLayers*>(object()); }

    static void collect(QQuickItem* under, QList<QQuickItem*>& found) {
        for (QQuickItem* child : under->childItems()) {
            if (QAccessible::queryAccessibleInterface(child)) {
                found << child;
            } else {
                collect(child, found);
            }
        }
    }

    QList<QQuickItem*> children() const {
        QList<QQuickItem*> found;
        if (!item()->hiddenFromAssistance()) collect(item(), found);
        return found;
    }
};

QAccessibleInterface* accessibleUnderModalLayers(const QString& className, QObject* object) {
    if (className != QLatin1String(UnderModalLayers::staticMetaObject.className())) return nullptr;
    return new UnderModalLayersAccessible(static_cast<UnderModalLayers*>(object));
}

}  // namespace

UnderModalLayers::UnderModalLayers(QQuickItem* parent) : QQuickItem(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleUnderModalLayers);
        return true;
    }();
    (void)factoryInstalled;
}

void UnderModalLayers::componentComplete() {
    QQuickItem::componentComplete();
    // Only an item Qt Quick counts as accessible stands in the tree itself;
    // any other is passed over for its descendants. It counts once its
    // Accessible attachment exists, which has no public C++ way in.
    const bool marked =
        QQmlProperty(this, QStringLiteral("Accessible.role"), qmlContext(this)).write(int(QAccessible::Pane));
    if (!marked) qmlWarning(this) << "UnderModalLayers needs QtQuick imported where it is declared";
}

void UnderModalLayers::setCovered(bool covered) {
    if (covered == covered_) return;
    covered_ = covered;
    emit coveredChanged();
    refresh();
}

void UnderModalLayers::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) watchPopups();
}

// Qt Quick Controls puts an open popup's item into the window's popup layer
// (a child of the window's root item) and takes it out once the popup has
// closed; the layer itself is made when the first popup asks for it.
bool UnderModalLayers::modalPopupShown() const {
    const QQuickWindow* shownIn = window();
    if (!shownIn) return false;
    for (const QQuickItem* layer : shownIn->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay")) continue;
        for (const QQuickItem* shown : layer->childItems()) {
            const QObject* popup = shown->parent();
            if (popup && popup->inherits("QQuickPopup") && popup->property("modal").toBool() &&
                popup->property("visible").toBool()) {
                return true;
            }
        }
    }
    return false;
}

void UnderModalLayers::watchPopups() {
    for (const QMetaObject::Connection& watch : watches_) disconnect(watch);
    watches_.clear();
    if (const QQuickWindow* shownIn = window()) {
        QQuickItem* root = shownIn->contentItem();
        watches_.push_back(connect(root, &QQuickItem::childrenChanged, this, &UnderModalLayers::watchPopups));
        // The popup layer joins the root while it is still being made, not
        // yet known by its type, so every layer of the root is listened to.
        for (QQuickItem* layer : root->childItems()) {
            watches_.push_back(connect(layer, &QQuickItem::childrenChanged, this, &UnderModalLayers::watchPopups));
            for (QQuickItem* shown : layer->childItems()) {
                if (shown->parent() && shown->parent()->inherits("QQuickPopup")) {
                    watches_.push_back(connect(shown, &QQuickItem::visibleChanged, this, &UnderModalLayers::refresh));
                }
            }
        }
    }
    refresh();
}

void UnderModalLayers::refresh() {
    const bool hidden = covered_ || modalPopupShown();
    if (hidden == hidden_) return;
    hidden_ = hidden;
    emit hiddenFromAssistanceChanged();
    QAccessibleEvent event(this, hidden ? QAccessible::ObjectHide : QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&event);
}

}  // namespace brackenfold::app
