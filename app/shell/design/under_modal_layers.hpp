#pragma once

// The window's content while something modal lies over it: the consent
// screen or the tour (`covered`), or any modal popup of its window (the
// confirmations, notices and sheets). Meanwhile assistive technologies find
// nothing of it: it stands in their tree as one pane with no children,
// marked invisible, though it is drawn as ever (dimmed or pointed at by the
// tour). When the last layer goes, its controls are back. Qt Quick's own
// `Accessible.ignored` cannot do this: it drops the item but lifts its
// descendants into its place. Main thread only.

#include <QMetaObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace brackenfold::app {

class UnderModalLayers : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool covered READ covered WRITE setCovered NOTIFY coveredChanged)
    Q_PROPERTY(bool hiddenFromAssistance READ hiddenFromAssistance NOTIFY hiddenFromAssistanceChanged)

public:
    explicit UnderModalLayers(QQuickItem* parent = nullptr);

    bool covered() const { return covered_; }
    void setCovered(bool covered);
    bool hiddenFromAssistance() const { return hidden_; }

signals:
    void coveredChanged();
    void hiddenFromAssistanceChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    bool modalPopupShown() const;
    // Listens again to the window's popup layer and to each popup in it.
    void watchPopups();
    void refresh();

    bool covered_ = false;
    bool hidden_ = false;
    std::vector<QMetaObject::Connection> watches_;
};

}  // namespace brackenfold::app
