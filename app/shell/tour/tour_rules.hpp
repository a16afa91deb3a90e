#pragma once

// The tour's placement rules for QML, each a call into the tested C++.

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace brackenfold::app::tour {

class TourRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal cardWidth READ cardWidth CONSTANT)
    Q_PROPERTY(qreal margin READ margin CONSTANT)

public:
    using QObject::QObject;

    static qreal cardWidth();
    static qreal margin();
    // `target` is ignored unless `hasTarget`.
    Q_INVOKABLE static QPointF cardOrigin(bool hasTarget, const QRectF& target, qreal windowWidth, qreal windowHeight,
                                          qreal cardHeight);
    Q_INVOKABLE static QRectF hole(const QRectF& target);
    Q_INVOKABLE static qreal cardMaxHeight(qreal windowHeight);
};

}  // namespace brackenfold::app::tour
