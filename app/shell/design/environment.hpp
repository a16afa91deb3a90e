#pragma once

// Values handed down the item tree, which Qt Quick 6.4 cannot do by itself:
// the width class and width of the area an item lives in. Any item reads
//     Environment.brackenfoldSize / Environment.brackenfoldWidth
// and gets the value of its nearest ancestor (itself included) that sets it,
// or regular and 620 outside every setter. An item sets a value for itself
// and its descendants by assigning it. Readers follow reparenting, setters
// that appear later and every change of a setter's value.
//
// `Environment.detail: Detail.Tertiary` gates the item by its priority: the
// item is hidden, and so leaves layouts and positioners, when its width class
// is too narrow. The gate then owns the item's visibility.

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "app/shell/design/width_class.hpp"

namespace brackenfold::app {

class EnvironmentAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int brackenfoldSize READ brackenfoldSize WRITE setBrackenfoldSize NOTIFY brackenfoldSizeChanged)
    Q_PROPERTY(qreal brackenfoldWidth READ brackenfoldWidth WRITE setBrackenfoldWidth NOTIFY brackenfoldWidthChanged)
    Q_PROPERTY(int detail READ detail WRITE setDetail NOTIFY detailChanged)

public:
    explicit EnvironmentAttached(QObject* owner);

    int brackenfoldSize() const { return static_cast<int>(size()); }
    void setBrackenfoldSize(int size);
    qreal brackenfoldWidth() const;
    void setBrackenfoldWidth(qreal width);
    // -1 while the item is not gated.
    int detail() const { return detail_; }
    void setDetail(int level);

    BrackenfoldSize size() const;

signals:
    void brackenfoldSizeChanged();
    void brackenfoldWidthChanged();
    void detailChanged();

private:
    // Finds the nearest setters above the item again and listens to every
    // ancestor's reparenting.
    void resolve();
    void announceChanges();
    void applyGate();
    // A new setter changes what everything below it inherits.
    void resolveDescendants();

    QQuickItem* const item_;
    bool setsSize_ = false;
    bool setsWidth_ = false;
    BrackenfoldSize ownSize_ = BrackenfoldSize::regular;
    qreal ownWidth_ = size_thresholds::compactMax;
    int detail_ = -1;

    QPointer<EnvironmentAttached> sizeSource_;
    QPointer<EnvironmentAttached> widthSource_;
    QList<QMetaObject::Connection> links_;
    BrackenfoldSize announcedSize_ = BrackenfoldSize::regular;
    qreal announcedWidth_ = size_thresholds::compactMax;
};

class Environment : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Environment is used only as an attached property")
    QML_ATTACHED(EnvironmentAttached)

public:
    static EnvironmentAttached* qmlAttachedProperties(QObject* object);
};

}  // namespace brackenfold::app
