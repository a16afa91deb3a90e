#pragma once

// The window's rules for QML, each a call into the tested C++ functions:
// the sections with their labels and symbols, the layout a width and
// section give, the filter control's look and the sidebar card's sentence.
// Answers are maps of plain values; colours are theme token names.

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace brackenfold::app {

class WindowVocabulary : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(WindowRules)
    QML_SINGLETON
    Q_PROPERTY(QVariantList sections READ sections CONSTANT)
    Q_PROPERTY(int initialSection READ initialSection CONSTANT)

public:
    using QObject::QObject;

    // In sidebar order: {raw, label, symbol, showsNotEnforced}.
    static QVariantList sections();
    static int initialSection();

    // {windowClass, sidebarWidth, inspectorInline, contentWidth, contentClass,
    //  showsInspectorButton, showsSearch}
    Q_INVOKABLE static QVariantMap layout(qreal windowWidth, int section);
    // {kind: "enable" | "pill" | "failure", text, colour, textColour,
    //  background, dot, action: "none" | "enable" | "disable", tooltip, messageCap}
    Q_INVOKABLE static QVariantMap filterControl(int status, const QString& message, int windowClass);
    // {detail, tint}
    Q_INVOKABLE static QVariantMap enforcement(bool extensionSynced, bool rulesFileRejected, int ruleCount,
                                               bool filterEnabled);
};

}  // namespace brackenfold::app
