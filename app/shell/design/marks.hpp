#pragma once

// Painted marks for QML: `SymbolImage` draws a named symbol and `GlowDot` a
// filled circle, each optionally with a glow of its own colour. The glow
// reaches past the mark, so the item is larger than the mark by `reach` on
// every side; Symbol.qml and StatusDot.qml give the layout the mark's size.

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace brackenfold::app {

class GlowingMark : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY looksChanged)
    Q_PROPERTY(qreal glowOpacity READ glowOpacity WRITE setGlowOpacity NOTIFY looksChanged)
    Q_PROPERTY(qreal glowRadius READ glowRadius WRITE setGlowRadius NOTIFY looksChanged)
    Q_PROPERTY(qreal reach READ reach NOTIFY looksChanged)
    Q_PROPERTY(qreal markSize READ markSize NOTIFY looksChanged)

public:
    explicit GlowingMark(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    qreal glowOpacity() const { return glowOpacity_; }
    void setGlowOpacity(qreal opacity);
    qreal glowRadius() const { return glowRadius_; }
    void setGlowRadius(qreal radius);
    qreal reach() const;
    // The mark's own square, without the glow; 0 when nothing is drawn.
    virtual qreal markSize() const = 0;

    void paint(QPainter* painter) override;

signals:
    void looksChanged();

protected:
    // The bare mark, markSize() square at `pixelRatio`; null draws nothing.
    virtual QImage renderMark(qreal pixelRatio) const = 0;
    // Properties of subclasses call this after a change.
    void refresh();

private:
    QColor color_ = Qt::black;
    qreal glowOpacity_ = 0;
    qreal glowRadius_ = 0;
};

class SymbolImage : public GlowingMark {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY looksChanged)
    Q_PROPERTY(qreal pointSize READ pointSize WRITE setPointSize NOTIFY looksChanged)
    Q_PROPERTY(int weight READ weight WRITE setWeight NOTIFY looksChanged)
    Q_PROPERTY(bool known READ known NOTIFY looksChanged)

public:
    enum Weight { Regular = 0, Medium = 1, Semibold = 2, Bold = 3 };
    Q_ENUM(Weight)

    explicit SymbolImage(QQuickItem* parent = nullptr);

    QString name() const { return name_; }
    void setName(const QString& name);
    qreal pointSize() const { return pointSize_; }
    void setPointSize(qreal size);
    int weight() const { return weight_; }
    void setWeight(int weight);
    // An icon stands for the name.
    bool known() const;

    qreal markSize() const override;

protected:
    QImage renderMark(qreal pixelRatio) const override;

private:
    QString name_;
    qreal pointSize_ = 13;
    int weight_ = Regular;
};

class GlowDot : public GlowingMark {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal diameter READ diameter WRITE setDiameter NOTIFY looksChanged)

public:
    explicit GlowDot(QQuickItem* parent = nullptr);

    qreal diameter() const { return diameter_; }
    void setDiameter(qreal diameter);

    qreal markSize() const override { return diameter_ > 0 ? diameter_ : 0; }

protected:
    QImage renderMark(qreal pixelRatio) const override;

private:
    qreal diameter_ = 8;
};

}  // namespace brackenfold::app
