/*
 * Exposes the width-class functions and constants to QML through thin static forwarders, so QML
 * and C++ share one set of formulas. The size and layout types are singletons that offer constants
 * as properties and computations as invokable functions, while the priorities are a bare
 * enumeration that QML cannot instantiate. None of the types holds state of its own, and width
 * classes are returned as int.
 */
#pragma once

// The width-class vocabulary for QML: `BrackenfoldSize` (the classes and
// their thresholds), `BrackenfoldLayout` (the main window's metrics and
// formulas) and `Detail` (content priorities). Values keep the raw numbers of
// the C++ enumerations, so a QML value converts by a cast.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "app/shell/design/detail_level.hpp"
#include "app/shell/design/width_class.hpp"

namespace brackenfold::app {

class BrackenfoldSizeObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(BrackenfoldSize)
    QML_SINGLETON
    Q_PROPERTY(qreal compactMax READ compactMax CONSTANT)
    Q_PROPERTY(qreal regularMax READ regularMax CONSTANT)
    Q_PROPERTY(qreal windowCompactMax READ windowCompactMax CONSTANT)
    Q_PROPERTY(qreal windowRegularMax READ windowRegularMax CONSTANT)

public:
    // Written out by hand, so these numbers must be changed together with the C++ enumeration;
    // contentClass and windowClass return its raw values for comparison with these names.
    enum Value { Compact = 0, Regular = 1, Wide = 2 };
    Q_ENUM(Value)

    using QObject::QObject;

    // Declared CONSTANT, so these must not vary at run time: QML gets no signal to read them
    // again.
    static qreal compactMax() { return size_thresholds::compactMax; }
    static qreal regularMax() { return size_thresholds::regularMax; }
    static qreal windowCompactMax() { return size_thresholds::windowCompactMax; }
    static qreal windowRegularMax() { return size_thresholds::windowRegularMax; }

    Q_INVOKABLE static int contentClass(qreal width) { return static_cast<int>(contentSizeClass(width)); }
    Q_INVOKABLE static int windowClass(qreal width) { return static_cast<int>(windowSizeClass(width)); }
};

class BrackenfoldLayoutObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(BrackenfoldLayout)
    QML_SINGLETON
    Q_PROPERTY(qreal minWindowWidth READ minWindowWidth CONSTANT)
    Q_PROPERTY(qreal minWindowHeight READ minWindowHeight CONSTANT)
    Q_PROPERTY(qreal inspectorWidth READ inspectorWidth CONSTANT)
    Q_PROPERTY(qreal maxTableWidth READ maxTableWidth CONSTANT)

public:
    using QObject::QObject;

    static qreal minWindowWidth() { return layout::minWindowWidth; }
    static qreal minWindowHeight() { return layout::minWindowHeight; }
    static qreal inspectorWidth() { return layout::inspectorWidth; }
    static qreal maxTableWidth() { return layout::maxTableWidth; }

    // Functions of the width passed in; a QML binding that calls one runs again when a property
    // used as the argument changes.
    Q_INVOKABLE static qreal sidebarWidth(qreal window) { return layout::sidebarWidth(window); }
    Q_INVOKABLE static bool inspectorFitsInline(qreal window) { return layout::inspectorFitsInline(window); }
    Q_INVOKABLE static qreal contentWidth(qreal window, bool inspectorInline) {
        return layout::contentWidth(window, inspectorInline);
    }
    // The width a width reader keeps after measuring `measured`.
    Q_INVOKABLE static qreal acceptedMeasurement(qreal current, qreal measured) {
        // The qualifier is required: the bare name would find this member first and call itself
        // without end.
        return app::acceptedMeasurement(current, measured);
    }
};

class DetailObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Detail)
    QML_UNCREATABLE("Detail holds only the content priorities")

public:
    // setDetail receives these as int and checks only the range 0 to 4, so a number that differed
    // from the C++ enumeration would gate by the wrong priority without an error.
    enum Value { Control = 0, Primary = 1, Secondary = 2, Tertiary = 3, Ancillary = 4 };
    Q_ENUM(Value)
};

}  // namespace brackenfold::app
