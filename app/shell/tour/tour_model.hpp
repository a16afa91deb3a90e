#pragma once

// The guided tour's state: whether it is shown, which stop is current, when
// it starts by itself, how the user moves through it, and the marker that
// remembers it was seen. The index always names a stop: whatever a caller
// sets is kept between the first and the last. One shared instance on the
// main thread; the overlay draws it, the main window starts it, the
// settings screen restarts it.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <string>

#include "app/shell/tour/tour_stops.hpp"
#include "platform/defaults/user_defaults.hpp"

class QQmlEngine;
class QJSEngine;

namespace brackenfold::app::tour {

class SpotlightTourModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app provides the tour")
    Q_PROPERTY(bool isPresented READ isPresented WRITE setPresented NOTIFY presentedChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(bool last READ last NOTIFY indexChanged)
    // The current stop: {anchor, section (-1 for none), symbol, title, body}.
    Q_PROPERTY(QVariantMap current READ current NOTIFY indexChanged)

public:
    // The tour version a finished tour stores; below it, the tour starts by itself.
    static constexpr std::int64_t tourVersion = 1;

    // `seenKey`: where the marker is kept in `defaults`.
    SpotlightTourModel(platform::defaults::UserDefaults& defaults, std::string seenKey, QObject* parent = nullptr);

    // Over the user's defaults, under the app's identifier + ".tour.seenVersion".
    static SpotlightTourModel& shared();
    static std::string seenKey();

    bool isPresented() const { return presented_; }
    void setPresented(bool presented);
    int index() const { return index_; }
    // Kept within the stops: below 0 reads as the first, past the end as the last.
    void setIndex(int index);
    static int count() { return static_cast<int>(tourStops.size()); }
    bool last() const { return index_ >= count() - 1; }
    const TourStop& currentStop() const { return tourStops[static_cast<std::size_t>(index_)]; }
    QVariantMap current() const;
    bool seen() const;

    // From the first stop, unless seen or already shown.
    Q_INVOKABLE void startIfNeeded();
    // From the first stop whatever the marker says, which stays as it is.
    Q_INVOKABLE void restart();
    // One stop on; on the last stop, finishes.
    Q_INVOKABLE void next();
    // One stop back; nothing on the first.
    Q_INVOKABLE void back();
    // Stores the marker, then hides the tour; the index stays.
    Q_INVOKABLE void finish();

signals:
    void presentedChanged();
    void indexChanged();

private:
    platform::defaults::UserDefaults& defaults_;
    const std::string seenKey_;
    bool presented_ = false;
    int index_ = 0;
};

}  // namespace brackenfold::app::tour
