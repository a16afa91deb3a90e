#pragma once

// One frame of the connection map, drawn by one free function so that the
// canvas and the tests draw the same: the still layers (the desk,
// graticule and land dots with the arcs from the home region), the comets
// riding the arcs and the pulsing home marker, then one dot per country
// sized by its count, with a label when the map is wide enough. The frame
// is a pure function of the time and the scene.

#include <QRectF>

#include <vector>

#include "app/map/map_layers.hpp"

class QPainter;

namespace brackenfold::app {

// Seconds since 1 January 2001, 00:00 UTC: the clock the comets and the
// home marker follow.
double mapFrameTimeNow();

// Device pixels per canvas point for `painter`: its device's ratio times
// the scale it paints with, so a canvas painted through a scaled painter
// (as a painted item on a high-density screen is) gets layers and sprites
// at the pixels it ends up in, not enlarged from fewer.
double mapPixelRatio(const QPainter& painter);

// Draws the frame of `time` over the whole canvas.
void drawMap(QPainter& painter, MapSize canvas, double time, const MapScene& scene, const MapPalette& palette,
             MapBaseLayer& base);

// The moving marks of the frame of `time` in the order they are laid: the
// comets' dots, then the home marker; none without a home.
std::vector<MapSprite> mapSprites(MapSize canvas, double time, const MapScene& scene, const SpriteColors& colors,
                                  MapSprites& sprites, double devicePixelRatio);

}  // namespace brackenfold::app
