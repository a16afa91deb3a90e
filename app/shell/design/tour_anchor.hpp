#pragma once

// How a control offers itself to the tour: `TourAnchor.name: "nav.Map"` on
// any item publishes it under that identifier, and a `TourTarget` in the
// overlay follows the item's bounds in its own coordinates as the item or
// any of its ancestors moves, resizes, scrolls, shows or hides. When two
// live items carry one identifier, the later one wins. Main thread only.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace brackenfold::app::tour {

class TourAnchorAttached final : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)

public:
    explicit TourAnchorAttached(QObject* attachee);
    ~TourAnchorAttached() override;

    QString name() const { return name_; }
    void setName(const QString& name);

signals:
    void nameChanged();

private:
    QString name_;
};

class TourAnchor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("TourAnchor is only attached")
    QML_ATTACHED(TourAnchorAttached)

public:
    static TourAnchorAttached* qmlAttachedProperties(QObject* object);
};

// The bounds of the anchor named `anchor`, in `overlay`'s coordinates.
class TourTarget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString anchor READ anchor WRITE setAnchor NOTIFY anchorChanged)
    Q_PROPERTY(QQuickItem* overlay READ overlay WRITE setOverlay NOTIFY overlayChanged)
    // False while no visible item carries the anchor.
    Q_PROPERTY(bool found READ found NOTIFY rectChanged)
    Q_PROPERTY(QRectF rect READ rect NOTIFY rectChanged)

public:
    explicit TourTarget(QObject* parent = nullptr);

    QString anchor() const { return anchor_; }
    void setAnchor(const QString& anchor);
    QQuickItem* overlay() const { return overlay_; }
    void setOverlay(QQuickItem* overlay);
    bool found() const { return found_; }
    QRectF rect() const { return rect_; }

signals:
    void anchorChanged();
    void overlayChanged();
    void rectChanged();

private:
    // Finds the item again and follows it and its ancestors.
    void follow();
    void measure();

    QString anchor_;
    QPointer<QQuickItem> overlay_;
    QPointer<QQuickItem> item_;
    std::vector<QMetaObject::Connection> watches_;
    bool found_ = false;
    QRectF rect_;
};

}  // namespace brackenfold::app::tour
