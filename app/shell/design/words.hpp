#pragma once

// Counted nouns for the screens' own sentences ("1 entry", "3 entries"),
// worded by the same helper as the C++ texts.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace brackenfold::app {

class Words : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The count in plain digits and the noun that agrees with it. QML's
    // numbers arrive as doubles; the fraction is dropped.
    Q_INVOKABLE static QString counted(double count, const QString& one, const QString& many);
};

}  // namespace brackenfold::app
