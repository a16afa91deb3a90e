#pragma once

// `SingleLine.tooltip(text, help)` for QML: the tooltip of a text kept on
// one line. `help` absent (undefined or null) gives the text alone; present,
// even empty, it comes first, then a line break and the text.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace brackenfold::app {

class SingleLineObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SingleLine)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString tooltip(const QString& text, const QVariant& help);
};

}  // namespace brackenfold::app
