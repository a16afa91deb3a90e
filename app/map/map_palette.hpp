#pragma once

// The theme's colours and label font as the map draws them.

#include <QColor>
#include <QFont>

#include "app/map/map_sprites.hpp"
#include "app/services/live/flow_status.hpp"

namespace brackenfold::app {

struct MapPalette {
    QColor desk;
    QColor accentDim;
    QColor teal;
    QColor coral;
    QColor amber;
    QColor ink;
    QColor ink2;
    QColor ink3;
    QFont labelFont;

    // The theme in force.
    static MapPalette current();
    // The moving marks' colours of the theme in force, without making the
    // labels' font: what every frame on the clock asks for.
    static SpriteColors currentSpriteColors();
    QColor of(FlowStatus status) const;
    SpriteColors spriteColors() const { return {teal, coral, amber, ink3}; }
};

}  // namespace brackenfold::app
