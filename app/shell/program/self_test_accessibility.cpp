/*
 * Turns accessibility on, then searches the window's accessibility tree depth first, testing each
 * node's item and that item's visual ancestors for the object name.
 */
#include "app/shell/program/self_test_accessibility.hpp"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>

namespace brackenfold::app {

namespace {

// The climb makes a node nested inside the named item count too; an object that is no QQuickItem
// gives false.
bool within(const QObject* object, const QString& objectName) {
    for (const auto* item = qobject_cast<const QQuickItem*>(object); item; item = item->parentItem()) {
        if (item->objectName() == objectName) return true;
    }
    return false;
}

bool reaches(QAccessibleInterface* node, const QString& objectName) {
    if (!node) return false;
    if (within(node->object(), objectName)) return true;
    for (int index = 0; index < node->childCount(); ++index) {
        if (reaches(node->child(index), objectName)) return true;
    }
    return false;
}

}  // namespace

bool assistiveTreeReaches(QQuickWindow& window, const QString& objectName) {
    // As a screen reader's arrival does: the controls take their roles.
    QAccessible::setActive(true);
    // No interface for the window gives false.
    return reaches(QAccessible::queryAccessibleInterface(&window), objectName);
}

}  // namespace brackenfold::app
