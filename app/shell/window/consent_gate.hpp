#pragma once

// Whether the user has accepted the current terms and privacy policy, as the
// window and the tray read it. The consent documents, the stored record and
// the screen that asks come with the consent gate; until then the app keeps
// the state it was given here, and a first run is pending.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace brackenfold::app {

class ConsentGate : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app provides the consent gate")
    Q_PROPERTY(bool satisfied READ satisfied NOTIFY promptChanged)
    Q_PROPERTY(bool presented READ presented NOTIFY presentedChanged)

public:
    explicit ConsentGate(bool satisfied, QObject* parent = nullptr)
        : QObject(parent), satisfied_(satisfied), presented_(!satisfied) {}

    bool satisfied() const { return satisfied_; }
    // True while the consent screen must cover the main window.
    bool presented() const { return presented_; }

    // The user accepted: the prompt is satisfied first, then the screen goes.
    void accept() {
        if (satisfied_) return;
        satisfied_ = true;
        emit promptChanged();
        presented_ = false;
        emit presentedChanged();
    }

signals:
    void promptChanged();
    void presentedChanged();

private:
    bool satisfied_;
    bool presented_;
};

}  // namespace brackenfold::app
