#pragma once

// The running application's own icon, drawn into the item's square. Until
// the app gives itself a window icon, the design's mark stands in: the
// half-filled shield on an accent tile.

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace brackenfold::app {

class AppMarkImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit AppMarkImage(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;
};

}  // namespace brackenfold::app
